#pragma once

#include <dirent.h>
#include <memory>

// An open directory stream that closes itself.
struct MVDirectoryCloser
{
    void operator()(DIR* d) const { closedir(d); }
};
using MVDirectory = std::unique_ptr<DIR, MVDirectoryCloser>;
