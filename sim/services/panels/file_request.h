// "File Request 2": the host's file dialog, answered from a script. The lookup answers the
// function itself (FileRequestFunc). Each request takes the next scripted answer (a file name, or
// a cancel); with none left it is cancelled. [interface-thread]
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "host/image_services.h"

namespace sim {

struct FileRequestCall {
    std::string title;
    std::string fileType;
    int32_t type = 0;         // the request type the caller asked for (kFileRequestLoad: load a file)
    int32_t bufferLength = 0; // the room the caller gave each buffer
    const char* path = nullptr;     // the caller's buffers, as given
    const char* baseName = nullptr;
    const char* fullName = nullptr;
    bool pickName = false;    // whether a name-picking callback came with the request
};

class FileRequests {
public:
    FileRequests();
    ~FileRequests();
    FileRequests(const FileRequests&) = delete;
    FileRequests& operator=(const FileRequests&) = delete;

    void answer(std::string fullName) { answers_.push_back(std::move(fullName)); }
    void cancel() { answers_.push_back(std::nullopt); }
    const std::vector<FileRequestCall>& calls() const { return calls_; }

    // Fills the request from the next answer; what the service function does.
    void run(int32_t version, FileRequest& request);

    // The function the lookup answers; it runs requests on the bound FileRequests.
    static FileRequestFunc function();

private:
    std::deque<std::optional<std::string>> answers_;
    std::vector<FileRequestCall> calls_;
};

// Binds `requests` as the process's file requests and returns "File Request 2", the function.
FileRequestFunc bindFileRequests(FileRequests& requests);

} // namespace sim
