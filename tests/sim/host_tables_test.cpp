// The service tables and host-owned handler tables layout-sim hands a module: every entry of
// LightWave's layout is filled, what a module calls is real, and every other entry is a guard
// that reports the call as a broken host rule naming the service, the entry's number and its name.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <type_traits>

#include "host/host_services.h"
#include "layout/host.h"
#include "rules/guards.h"
#include "rules/host_rules.h"
#include "services/render/render_threads.h"

namespace {

// Looks up the tables that a host offers to modules and checks three things: no function entry is
// null, an entry layout-sim does not support reports the call and answers a zero, and the
// supported ones do their work. Reports collect in a HostRules instance shared by the whole
// process, so this helper empties the list as it reads it, and the fixture clears it before and
// after a test. The host is built without a module, so the tests themselves play the caller's
// part.
std::vector<std::string> takeViolations()
{
    std::vector<std::string> seen = sim::HostRules::instance().violations();
    sim::HostRules::instance().clear();
    return seen;
}

class HostTablesTest : public ::testing::Test {
protected:
    void SetUp() override { sim::HostRules::instance().clear(); }
    void TearDown() override { sim::HostRules::instance().clear(); }

    // Looks a service up by name as a module would and gives its table a type. The registry
    // returns an untyped pointer, so the caller must name the table type that belongs to the
    // service; nothing here can check it. A missing service throws with its name instead of
    // binding a reference to null.
    template <typename Table>
    const Table& service(const char* name)
    {
        const void* found = host.registry().lookup(name, kLookupTransient);
        if (found == nullptr) throw std::runtime_error(std::string("no service ") + name);
        return *static_cast<const Table*>(found);
    }

    // The entries of a handler table from `offset` on (before it: data the host leaves null).
    template <typename Table>
    static bool filledFrom(const Table& table, size_t offset)
    {
        // Reads the table as a row of pointer-sized words, which holds for tables whose entries
        // from the offset on are all pointers.
        const void* const* words = reinterpret_cast<const void* const*>(&table);
        // The offset is in bytes: with 8-byte pointers an offset of 8 starts the search at word 1.
        // The static_assert-free arithmetic needs an offset that is a multiple of the pointer
        // size, as offsetof gives for a pointer member.
        for (size_t i = offset / sizeof(void*); i < sizeof(Table) / sizeof(void*); ++i)
            if (words[i] == nullptr) return false;
        return true;
    }

    sim::Host host; // every service, no module
};

// The host offers every host service there is, each can be left out and brought back alone, and
// nothing else is offered.
TEST_F(HostTablesTest, EveryHostServiceIsOfferedAndCanBeLeftOutAloneAndNoOther)
{
    for (const char* name : kHostServices) {
        SCOPED_TRACE(name);
        EXPECT_NE(host.registry().lookup(name, 0), nullptr);
        // One service at a time is taken out and put back, so a name that took another service
        // with it, or did not return, shows up in this loop.
        host.registry().leaveOut(name);
        // Compares two truth values: a lookup must give null exactly when the name is the one left
        // out. This covers the missing service and all those that must stay.
        for (const char* other : kHostServices)
            EXPECT_EQ(host.registry().lookup(other, 0) == nullptr, std::string(other) == name) << other;
        host.registry().restore(name);
        EXPECT_NE(host.registry().lookup(name, 0), nullptr);
    }
    // A service is offered only under a name of the list.
    int table = 0;
    // The name differs from the supported "LW Item Info 5" in its number alone, so the whole name
    // has to match. Any non-null address will do as the table, as it must be refused.
    EXPECT_THROW(host.registry().provide("LW Item Info 4", &table), sim::SimError);
    EXPECT_EQ(host.registry().lookup("LW Item Info 4", 0), nullptr);
}

TEST_F(HostTablesTest, EveryServiceTableHasEveryEntryFilled)
{
    // The table type is written out beside its service name on each line, so the pairing is
    // checked here independently of the rows the next test walks through.
    EXPECT_TRUE(sim::everyEntryFilled(service<ItemInfoService>(kItemInfoService)));
    EXPECT_TRUE(sim::everyEntryFilled(service<LightInfoService>(kLightInfoService)));
    EXPECT_TRUE(sim::everyEntryFilled(service<InterfaceInfoService>(kInterfaceInfoService)));
    EXPECT_TRUE(sim::everyEntryFilled(service<EnvelopesService>(kEnvelopesService)));
    EXPECT_TRUE(sim::everyEntryFilled(service<VParmService>(kVParmService)));
    EXPECT_TRUE(sim::everyEntryFilled(service<ThreadService>(kThreadService)));
    EXPECT_TRUE(sim::everyEntryFilled(service<ImageListService>(kImageListService)));
    EXPECT_TRUE(sim::everyEntryFilled(service<NodeUtilityService>(kNodeUtilityService)));
    EXPECT_TRUE(sim::everyEntryFilled(service<PanelService>(kPanelService)));
    // This record holds a value beside its functions, and a value may rightly be zero, so the
    // three functions are tested by name rather than word by word.
    const auto& backdrop = service<BackdropInfoService>(kBackdropInfoService);
    EXPECT_TRUE(backdrop.backdrop != nullptr && backdrop.color != nullptr && backdrop.squeeze != nullptr);
    // Two services are functions, looked up as such.
    EXPECT_EQ(host.registry().lookup(kInstanceUpdateService, 0),
              reinterpret_cast<void*>(sim::InstanceUpdates::function()));
    EXPECT_EQ(host.registry().lookup(kFileRequestService, 0),
              reinterpret_cast<void*>(sim::FileRequests::function()));
    // Compares addresses, not contents: the module must see the host's own time record, so that a
    // change of the scene's time reaches it without a new lookup.
    EXPECT_EQ(&service<TimeInfo>(kTimeInfoService), &host.sceneTime().record);
}

// Over the rows, so that a new service's table is checked with no line here: each table of
// functions has every entry filled. The functions and the records that hold values (the time, the
// backdrop with its kind) are checked above.
TEST_F(HostTablesTest, EachRowsTableOfFunctionsHasEveryEntryFilled)
{
    // The lambda is a template called once for each row. The argument carries no data; its type
    // tells the service's name and table type.
    forEachHostService([&]<typename Service>(Service) {
        using Table = typename Service::table;
        constexpr bool holdsValues = std::is_same_v<Table, TimeInfo> || std::is_same_v<Table, BackdropInfoService>;
        // Decided at compile time, so the word-by-word check is not even built for a service that
        // is a function or for a record that holds values.
        if constexpr (!std::is_pointer_v<Table> && !holdsValues) {
            EXPECT_TRUE(sim::everyEntryFilled(service<Table>(Service::name))) << Service::name;
        }
    });
}

TEST_F(HostTablesTest, HandlerTablesTheHostOwnsHaveEveryEntryFilled)
{
    // These are the tables as the host hands them over, before a module has replaced any entry. A
    // module may leave an entry alone, so the host must be able to call each one that is checked
    // here.
    const sim::LightHandlerActivation& light = sim::defaultLightHandlerActivation();
    EXPECT_EQ(light.instance.priv, nullptr) << "layout-sim has no datum for create";
    // The check starts at create because the datum before it, priv, is null on purpose.
    EXPECT_TRUE(filledFrom(light.instance, offsetof(InstanceFunctions, create)));
    EXPECT_TRUE(sim::everyEntryFilled(light.item));
    EXPECT_TRUE(sim::everyEntryFilled(light.render));
    // The members ahead of flags are not functions to call and may be null in the defaults; an
    // activation sets them, such as the pointer to its instance table.
    EXPECT_TRUE(filledFrom(light.record, offsetof(LightHandlerRecord, flags)));
    const sim::LightGizmoActivation& gizmo = sim::defaultLightGizmoActivation();
    EXPECT_TRUE(sim::everyEntryFilled(gizmo.gizmo));
    EXPECT_NE(gizmo.record.pickItems, nullptr);
    const sim::NodeHandlerActivation& node = sim::defaultNodeHandlerActivation();
    EXPECT_TRUE(filledFrom(node.instance, offsetof(InstanceFunctions, create)));
    EXPECT_TRUE(sim::everyEntryFilled(node.item));
    EXPECT_TRUE(sim::everyEntryFilled(node.render));
    EXPECT_TRUE(filledFrom(node.record, offsetof(NodeHandlerRecord, evaluate)));
}

TEST_F(HostTablesTest, InterfaceStateHoldsValuesNoModuleReads)
{
    const auto& info = service<InterfaceInfoService>(kInterfaceInfoService);
    // EXPECT_EQ works here because the marker is a number equal to itself, which a NaN would not
    // be.
    EXPECT_EQ(info.curTime, sim::kUnreadDouble);
    EXPECT_EQ(static_cast<const void*>(info.selItems), sim::unreadPointer());
    for (int32_t value : {info.previewStart, info.previewEnd, info.previewStep, info.dynaUpdate,
                          info.boxThreshold, info.alertLevel, info.autoKeyCreate})
        EXPECT_EQ(value, sim::kUnreadInt);
    // The flag fields are unsigned, so the signed marker is converted first and the same 32 bits
    // are compared.
    EXPECT_EQ(info.displayFlags, uint32_t(sim::kUnreadInt));
    EXPECT_EQ(info.generalFlags, uint32_t(sim::kUnreadInt));
}

TEST_F(HostTablesTest, GuardedEntriesReportServiceEntryAndName)
{
    const auto& items = service<ItemInfoService>(kItemInfoService);
    const auto& lights = service<LightInfoService>(kLightInfoService);
    const auto& interface = service<InterfaceInfoService>(kInterfaceInfoService);
    const auto& envelopes = service<EnvelopesService>(kEnvelopesService);
    const auto& vparms = service<VParmService>(kVParmService);
    const auto& threads = service<ThreadService>(kThreadService);
    const auto& images = service<ImageListService>(kImageListService);
    const auto& utility = service<NodeUtilityService>(kNodeUtilityService);
    const auto& backdrop = service<BackdropInfoService>(kBackdropInfoService);
    const auto& panels = service<PanelService>(kPanelService);
    // The outputs start at 7, a value that is neither zero nor a likely result, so a guard that
    // wrote to them would be noticed.
    double vector[3] = {7, 7, 7};
    double a = 7, b = 7;
    struct Case {
        std::function<bool()> call; // true when the guard answered a zero
        const char* expected;
    };
    // The entry number is the position in the service's table, counted from 0, so a table with an
    // entry missing or two swapped would report a wrong number or name. The calls pass null items
    // freely because a guard must not look at its arguments. Functions without a result return
    // true here or test that their outputs still hold 7.
    const Case cases[] = {
        {[&] { return items.goal(nullptr) == nullptr; }, "module called LW Item Info 5 entry 6 (goal)"},
        {[&] { return items.first(kItemLight, nullptr) == nullptr; }, "module called LW Item Info 5 entry 0 (first)"},
        {[&] { return items.name(nullptr) == nullptr; }, "module called LW Item Info 5 entry 8 (name)"},
        {[&] { return items.sameItemFlags(nullptr, 0) == 0; },
         "module called LW Item Info 5 entry 33 (sameItemFlags)"},
        {[&] { return lights.intensity(nullptr, 0.0) == 0.0; }, "module called LW Light Info 4 entry 14 (intensity)"},
        {[&] { lights.color(nullptr, 0.0, vector); return vector[0] == 7.0; },
         "module called LW Light Info 4 entry 2 (color)"},
        {[&] { return interface.itemFlags(nullptr) == 0; }, "module called LW Interface Info 6 entry 2 (itemFlags)"},
        {[&] { return interface.itemIconScale(nullptr) == 0.0f; },
         "module called LW Interface Info 6 entry 19 (itemIconScale)"},
        {[&] { return envelopes.create(nullptr, "x", 0) == nullptr; },
         "module called Animation Envelopes entry 0 (create)"},
        {[&] { return envelopes.egGet(nullptr, nullptr, 0, nullptr) == 0; },
         "module called Animation Envelopes entry 19 (egGet)"},
        {[&] { return vparms.getState(nullptr) == 0; }, "module called LWVParmFuncs 2 entry 8 (getState)"},
        {[&] { return vparms.getTex(nullptr) == nullptr; }, "module called LWVParmFuncs 2 entry 14 (getTex)"},
        {[&] { return threads.groupCreate(2) == nullptr; },
         "module called MultiThreading Utilities 2 entry 4 (groupCreate)"},
        {[&] { return threads.threadGetIndexByID(nullptr) == 0; },
         "module called MultiThreading Utilities 2 entry 25 (threadGetIndexByID)"},
        {[&] { threads.rwlockWriteToReadLock(nullptr); return true; },
         "module called MultiThreading Utilities 2 entry 41 (rwlockWriteToReadLock)"},
        {[&] { return images.luma(nullptr, 0, 0) == 0.0f; }, "module called LW Image List 5 entry 8 (luma)"},
        {[&] { return images.create("x", 1, 1, 0) == nullptr; }, "module called LW Image List 5 entry 21 (create)"},
        {[&] { utility.SphericalMapping(vector, 1, &a, &b); return a == 7.0 && b == 7.0; },
         "module called NodeUtilityFuncs entry 3 (SphericalMapping)"},
        {[&] { utility.BuildCameraMatrix(0.0, nullptr, nullptr); return true; },
         "module called NodeUtilityFuncs entry 9 (BuildCameraMatrix)"},
        {[&] { backdrop.squeeze(0.0, &a, &b); return a == 7.0; }, "module called LW Backdrop Info 2 entry 3 (squeeze)"},
        {[&] { return panels.post(nullptr) == 0; }, "module called LWXPanel entry 12 (post)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_TRUE(c.call()) << "a guard answers a zero and writes nothing";
        // The whole list is compared, so the call must give exactly one report with exactly this
        // text. Reading it also empties the list for the next case.
        EXPECT_EQ(takeViolations(), std::vector<std::string>{c.expected});
    }
}

TEST_F(HostTablesTest, RealEntriesOfTheSmallTablesAnswer)
{
    const auto& threads = service<ThreadService>(kThreadService);
    EXPECT_EQ(threads.threadGetIndex(), 0) << "the interface thread";
    // The slots start at -1, which is no thread's index, so a thread that never ran cannot pass
    // for index 0.
    std::vector<int32_t> seen(3, -1);
    // Each thread writes to its own slot, and the vector is compared only after the run has
    // returned. Index 0 is both the interface thread's and the first render thread's.
    sim::runOnRenderThreads(3, [&](int32_t index) { seen[size_t(index)] = threads.threadGetIndex(); });
    EXPECT_EQ(seen, (std::vector<int32_t>{0, 1, 2}));

    auto update = reinterpret_cast<InstanceUpdateFunc>(host.registry().lookup(kInstanceUpdateService, 0));
    // The integer is no real instance: its address just has to come back unchanged in the recorded
    // call.
    int instance = 0;
    update(kClassLightHandler, &instance);
    EXPECT_EQ(host.instanceUpdates().calls(),
              (std::vector<sim::InstanceUpdateCall>{{kClassLightHandler, &instance}}));

    auto request = reinterpret_cast<FileRequestFunc>(host.registry().lookup(kFileRequestService, 0));
    // The answer is given in advance, since no user is there to choose a file when the request
    // comes.
    host.fileRequests().answer("/images/sky.hdr");
    char path[64] = {}, base[64] = {}, full[64] = {};
    // The three buffers belong to the caller, and the 64 tells the service how much room they
    // have. The result starts at -1, so the 1 expected below must have been set by the request.
    FileRequest record{kFileRequestLoad, -1, "Load", kFileTypeImages, path, base, full, 64, nullptr};
    // Two answers are kept apart: the returned code says that the request was understood, while
    // the record's result says that a file was chosen.
    EXPECT_EQ(request(kFileRequestVersion, &record), kActivationOk);
    EXPECT_EQ(record.result, 1);
    EXPECT_STREQ(full, "/images/sky.hdr");
    // The base name is the last part of the full path, without its folder.
    EXPECT_STREQ(base, "sky.hdr");
    EXPECT_TRUE(takeViolations().empty());
}

} // namespace
