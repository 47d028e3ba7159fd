// The node-network fixture's module node server and callbacks.
#include "node_network_fixture.h"

#include "scene/block_tree.h"

namespace node_fixture {

// SetUp assigns a fresh value before it registers the servers, so the counts start from zero in
// each test.
FakeLog fakeLog;
// Holds the address only, not a copy, so it may be dereferenced only while the record passed to
// evaluate still lives. SetUp leaves this and the evaluation count alone, so a test has to compare
// against a value it took itself.
thread_local const NodalAccess* lastAccessSeen = nullptr;
thread_local long moduleEvaluations = 0;

namespace {

// fakeActivate fills both pointers; fakeCreate and fakeEvaluate dereference them unchecked, so
// activation must have succeeded first.
const NodeOutputService* fakeOutputs = nullptr;
const NodeService* fakeNodes = nullptr;
constexpr BlockId kLevelBlock{blockIdentifier("LEVL"), "Level"};
// The zero entry ends the list, since findBlk is given no length.
constexpr BlockId kLevelBlocks[] = {kLevelBlock, {0, nullptr}};

// The context is the node's id. The ids of the four outputs are kept in the instance because
// fakeEvaluate recognises an output by comparing against them.
void* fakeCreate(void*, void* context, HostError*)
{
    auto* fake = new FakeNode{static_cast<HostNodeId>(context), {}, {}, {}, {}, 0.5};
    fakeNodes->setNodePreviewType(fake->node, kNodePreviewCustom);
    fakeNodes->setNodeColor3(fake->node, 10, 20, 30);
    fakeNodes->UpdateNodePreview(fake->node);
    fake->level = fakeOutputs->create(fake->node, kNodeScalar, "Level");
    fake->tint = fakeOutputs->create(fake->node, kNodeColor, "Tint");
    fake->spot = fakeOutputs->create(fake->node, kNodeVector, "Spot");
    fake->count = fakeOutputs->create(fake->node, kNodeInteger, "Count");
    ++fakeLog.created;
    return fake;
}

void fakeDestroy(void* instance)
{
    ++fakeLog.destroyed;
    delete static_cast<FakeNode*>(instance);
}

// Copies the value alone: the node and output ids belong to each instance, and a copy that took
// them over would no longer recognise its own outputs.
HostError fakeCopy(void* to, void* from)
{
    ++fakeLog.copied;
    static_cast<FakeNode*>(to)->value = static_cast<FakeNode*>(from)->value;
    return nullptr;
}

HostError fakeSave(void* instance, const SaveState* state)
{
    state->beginBlk(state->writeData, &kLevelBlock, 1);
    state->writeDP(state->writeData, &static_cast<FakeNode*>(instance)->value, 1);
    state->endBlk(state->writeData);
    return nullptr;
}

HostError fakeLoad(void* instance, const LoadState* state)
{
    // With a single id in the list, any hit is the level block, so the id needs no check. Each
    // block is closed before the next search; without a block the value stays as it was, 0.5 after
    // fakeCreate.
    while (state->findBlk(state->readData, kLevelBlocks) != 0) {
        state->readDP(state->readData, &static_cast<FakeNode*>(instance)->value, 1);
        state->endBlk(state->readData);
    }
    return nullptr;
}

// The type written must fit the kind given to create: one double, three doubles or an int32_t.
// With value 0.5 and ray length 4, Level gives 2 and Tint gives (0.5, 1, 1.5). An output that
// matches none leaves the result untouched.
void fakeEvaluate(void* instance, const NodalAccess* access, HostNodeOutputId output,
                  HostNodeValueId value)
{
    const auto* fake = static_cast<const FakeNode*>(instance);
    lastAccessSeen = access;
    ++moduleEvaluations;
    if (output == fake->level) {
        double level = fake->value * access->rayLength;
        fakeOutputs->setValue(value, &level);
    } else if (output == fake->tint) {
        double tint[3] = {fake->value, 2 * fake->value, 3 * fake->value};
        fakeOutputs->setValue(value, tint);
    } else if (output == fake->spot) {
        fakeOutputs->setValue(value, access->wPos);
    } else if (output == fake->count) {
        int32_t count = 7;
        fakeOutputs->setValue(value, &count);
    }
}

// The comma operator counts the call and then yields nullptr as the returned error.
HostError fakeRenderInit(void*, int32_t) { return ++fakeLog.renderInits, nullptr; }
HostError fakeNewTime(void*, int32_t, double) { return ++fakeLog.newTimes, nullptr; }
void fakeCleanup(void*) { ++fakeLog.cleanups; }

int32_t fakeActivate(int32_t version, HostGlobalLookup global, void* local, void*)
{
    // Counted before the checks, so refused activations show up in the log as well.
    ++fakeLog.activations;
    fakeLog.lastVersion = version;
    if (version != kNodeHandlerVersion) return kActivationBadVersion;
    fakeOutputs = static_cast<const NodeOutputService*>(global(kNodeOutputService, 0));
    fakeNodes = static_cast<const NodeService*>(global(kNodeService, 0));
    if (fakeOutputs == nullptr || fakeNodes == nullptr) return kActivationMissingService;
    auto* record = static_cast<NodeHandlerRecord*>(local);
    // A reference into the host's table, not a copy: the checks on it have to run before the table
    // is overwritten below.
    const InstanceFunctions& given = *record->inst;
    fakeLog.recordFilled = sim::everyEntryFilled(*record);
    fakeLog.tablesFilled = given.create && given.destroy && given.copy && given.load &&
                           given.save && given.descln && sim::everyEntryFilled(*record->item) &&
                           sim::everyEntryFilled(*record->rend);
    *record->inst = {nullptr, &fakeCreate, &fakeDestroy, &fakeCopy, &fakeLoad, &fakeSave, nullptr};
    // Just these three render entries change; the others keep the host's functions.
    record->rend->init = &fakeRenderInit;
    record->rend->newTime = &fakeNewTime;
    record->rend->cleanup = &fakeCleanup;
    record->evaluate = &fakeEvaluate;
    return kActivationOk;
}

// Writes nothing: the host's default create stands.
int32_t silentActivate(int32_t, HostGlobalLookup, void*, void*) { return kActivationOk; }

int32_t refusingActivate(int32_t, HostGlobalLookup, void*, void*) { return kActivationMissingService; }

void* failingCreate(void*, void*, HostError* error)
{
    *error = "Couldn't allocate memory for instance.";
    return nullptr;
}

// Replaces create alone, so the activation succeeds and the failure appears only when an instance
// is made.
int32_t failingCreateActivate(int32_t, HostGlobalLookup, void* local, void*)
{
    static_cast<NodeHandlerRecord*>(local)->inst->create = &failingCreate;
    return kActivationOk;
}

const ServerTag kNoTags[] = {{nullptr, 0}};

} // namespace

// The list is passed as a bare pointer, so the record of nulls has to stay last to mark its end.
const ServerRecord kFakeServers[] = {
    {kClassNodeHandler, "FakeLevelNode", &fakeActivate, kNoTags},
    {kClassNodeHandler, "FakeRefusingNode", &refusingActivate, kNoTags},
    {kClassNodeHandler, "FakeFailingNode", &failingCreateActivate, kNoTags},
    {kClassNodeHandler, "FakeSilentNode", &silentActivate, kNoTags},
    {kClassLightHandler, "FakeLight", &fakeActivate, kNoTags},
    {nullptr, nullptr, nullptr, nullptr},
};

NotifierLog notifierLog;
const NodeEditorService* notifierEditors = nullptr;

// Both vectors grow by one per call, so the same index in each refers to the same call.
// notifierEditors must be set first, which SetUp does.
void recordUpdate(HostNodeEditorId editor)
{
    notifierLog.editors.push_back(editor);
    notifierLog.data.push_back(notifierEditors->getUserData(editor));
}

std::vector<InputEvent> inputEvents;

int32_t recordInputEvent(void* userData, HostNodeInputId input, int32_t event, int32_t type)
{
    inputEvents.push_back({userData, input, event, type});
    return 0;
}

// The user datum must point to a double, half the edge length: 2.0 gives -2 to 2 on each axis.
void boxAroundOrigin(HostNodeEditorId, void* userData, double box[3][2])
{
    double half = *static_cast<double*>(userData);
    for (int axis = 0; axis < 3; ++axis) box[axis][0] = -half, box[axis][1] = half;
}

NodalAccess accessWith(double rayLength, double x, double y, double z)
{
    // The braces zero every field, so whatever is not set below reads as zero or null.
    NodalAccess access{};
    access.rayLength = rayLength;
    access.wPos[0] = x;
    access.wPos[1] = y;
    access.wPos[2] = z;
    return access;
}

} // namespace node_fixture
