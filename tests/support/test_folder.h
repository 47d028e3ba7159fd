// A scratch folder of the running test's own. Each test runs in a process of its own, several
// at once, so the folder's name carries the test's name and the process.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#if defined(_WIN32)
#include <process.h>
#else
#include <unistd.h>
#endif

inline std::filesystem::path testFolder(const std::string& prefix)
{
    std::string name = prefix;
    if (const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info())
        name += std::string("_") + test->test_suite_name() + "_" + test->name();
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') c = '_';
#if defined(_WIN32)
    name += "_" + std::to_string(_getpid());
#else
    name += "_" + std::to_string(getpid());
#endif
    return std::filesystem::temp_directory_path() / name;
}

// The whole content of `file` (empty when it cannot be read).
inline std::string readFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}
