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
#include <initializer_list>

namespace qv::fuzz {

// An application object, and a private temporary home (HOME and the XDG
// folders), so that no target reads or writes the user's settings.
//
// Under libFuzzer it also asks libFuzzer (unless told otherwise) to close
// the target's stderr, -close_fd_mask=2: the code under test reports every
// failure there, thousands a second, while libFuzzer keeps a copy of stderr
// of its own for its reports and the sanitizers'. A crash's and a
// timeout's report, and the name of the input they were found with, still
// reach the log. Pass -close_fd_mask=0 to see the target's messages too.
//
// defaultFlags are libFuzzer flags ("-max_len=400000") that a target runs
// with unless the command line gives the same flag.
void prepareProcess(int* argc, char*** argv, std::initializer_list<const char*> defaultFlags = {});

inline QByteArray bytes(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

} // namespace qv::fuzz
