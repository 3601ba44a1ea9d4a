/*
 * Finds the running executable's folder through /proc/self/exe, and loads a shared library from a
 * folder with dlopen the first time Bind needs it, then resolves names with dlsym. Each failure
 * becomes a LibraryError, and the destructor closes any handle that was opened.
 */
#include "late_library.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tonquill {

std::string ProgramFolder()
{
    char path[PATH_MAX];
    // readlink writes no terminating zero, so the length it returns sets the string's size; if it
    // fails (-1) or returns nothing, "." stands for the folder.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return ".";
    std::string executable(path, static_cast<size_t>(length));
    const auto slash = executable.rfind('/');
    // For "/opt/app/bin/tool" this yields "/opt/app/bin"; a path with no slash yields ".".
    return slash == std::string::npos ? "." : executable.substr(0, slash);
}

LateLibrary::LateLibrary(std::string fileName, std::string folder)
    : fileName_(std::move(fileName)), folder_(std::move(folder))
{
}

LateLibrary::~LateLibrary()
{
    if (handle_ != nullptr)
        dlclose(handle_);
}

std::string LateLibrary::Path() const
{
    return folder_ + "/" + fileName_;
}

void LateLibrary::Load()
{
    const std::string path = Path();
    // A file that is absent is "file not found"; one that exists but cannot be
    // loaded is reported the same way, with the loader's reason.
    if (access(path.c_str(), F_OK) != 0)
        throw LibraryError(LibraryError::FileNotFound, "File not found: " + fileName_);
    // RTLD_NOW resolves every symbol at load time, so an unresolved dependency fails here rather
    // than at a later call; RTLD_LOCAL keeps the library's symbols out of other libraries'
    // lookups.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* reason = dlerror();
        throw LibraryError(LibraryError::FileNotFound,
                           "File not found: " + fileName_ + (reason ? std::string(" (") + reason + ")" : ""));
    }
}

void* LateLibrary::Bind(const char* name)
{
    if (handle_ == nullptr)
        Load();
    // Clears any earlier loader error before the lookup.
    dlerror();
    void* address = dlsym(handle_, name);
    if (address == nullptr)
        throw LibraryError(LibraryError::EntryPointNotFound,
                           std::string("Can't find entry point ") + name + " in " + fileName_);
    return address;
}

} // namespace tonquill
