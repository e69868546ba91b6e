#pragma once

// Support for the fuzz targets (libFuzzer entry points beside their
// modules). A target calls prepareProcess() from LLVMFuzzerInitialize:
//
//     extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
//     {
//         qv::fuzz::prepareProcess(argc, argv);
//         return 0;
//     }
//     extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { ... return 0; }

#include <QByteArray>

#include <cstddef>
#include <cstdint>

namespace qv::fuzz {

// An application object, and a private temporary home (HOME and the XDG
// folders), so that no target reads or writes the user's settings.
void prepareProcess(int* argc, char*** argv);

// Sends stderr to /dev/null while it lives, for code that reports every
// failure there (thousands a second under a fuzzer). A crash inside still
// leaves its input behind; replaying that input shows the report.
class QuietStderr
{
public:
    QuietStderr();
    ~QuietStderr();
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int m_saved = -1;
};

inline QByteArray bytes(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

} // namespace qv::fuzz
