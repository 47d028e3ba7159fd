/*
 * Answers file dialog calls from a queue of scripted answers. The service function carries no
 * object, so it finds its FileRequests through one process-wide pointer, which bindFileRequests
 * sets; while nothing is bound, a request is cancelled. Otherwise run logs the call, takes one
 * answer and fills the caller's buffers.
 */
#include "services/panels/file_request.h"

#include <atomic>
#include <cstring>
#include <filesystem>

#include "host/module_descriptor.h"
#include "rules/host_rules.h"

namespace sim {

namespace {

std::atomic<FileRequests*> currentRequests{nullptr};

int32_t request(int32_t version, FileRequest* request)
{
    HostRules::instance().requireInterfaceThread("File Request");
    if (request == nullptr) {
        HostRules::instance().violation("File Request without a request record");
        return kActivationBadLocal;
    }
    FileRequests* requests = currentRequests.load();
    if (requests == nullptr) {
        request->result = 0;
        return kActivationOk;
    }
    requests->run(version, *request);
    return kActivationOk;
}

void copyInto(char* buffer, int32_t length, const std::string& text)
{
    // One byte is kept for the terminator: length 5 turns "abcdef" into "abcd".
    if (buffer == nullptr || length <= 0) return;
    size_t count = std::min(text.size(), size_t(length - 1));
    std::memcpy(buffer, text.data(), count);
    buffer[count] = '\0';
}

} // namespace

FileRequests::FileRequests() = default;

FileRequestFunc FileRequests::function() { return &sim::request; }

FileRequests::~FileRequests()
{
    // Unbinds only if this object is still the bound one, so a FileRequests bound later stays in
    // place.
    FileRequests* self = this;
    currentRequests.compare_exchange_strong(self, nullptr);
}

void FileRequests::run(int32_t version, FileRequest& request)
{
    if (version != kFileRequestVersion)
        HostRules::instance().violation("File Request version " + std::to_string(version) +
                                        ", expected " + std::to_string(kFileRequestVersion));
    if (request.bufLen <= 0 || request.fullName == nullptr)
        HostRules::instance().violation("File Request without room for the file name");
    // Logged before an answer is taken, so cancelled requests are recorded too. Null strings
    // become empty because std::string cannot be built from null.
    calls_.push_back({request.title != nullptr ? request.title : "",
                      request.fileType != nullptr ? request.fileType : "", request.reqType,
                      request.bufLen, request.path, request.baseName, request.fullName,
                      request.pickName != nullptr});
    std::optional<std::string> answer;
    if (!answers_.empty()) {
        answer = answers_.front();
        answers_.pop_front();
    }
    // No value means either an exhausted queue or a scripted cancel.
    if (!answer) {
        request.result = 0;
        return;
    }
    std::filesystem::path chosen(*answer);
    // "/a/b.txt" gives the base name "b.txt" and the path "/a"; bufLen limits each buffer
    // separately.
    copyInto(request.fullName, request.bufLen, *answer);
    copyInto(request.baseName, request.bufLen, chosen.filename().string());
    copyInto(request.path, request.bufLen, chosen.parent_path().string());
    request.result = 1;
}

FileRequestFunc bindFileRequests(FileRequests& requests)
{
    currentRequests.store(&requests);
    return FileRequests::function();
}

} // namespace sim
