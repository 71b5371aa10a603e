// Opens network ports through the module that carries them, loaded once,
// on the first address opened, and kept for the life of the process (the
// devices it made run its code).

#include "NetworkPort.h"
#include "NetworkPortModule.h"

#include <climits>
#include <dlfcn.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace modcfg::serial {

namespace {

std::string executableDirectory()
{
    char path[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return {};
    const std::string executable(path, static_cast<std::size_t>(length));
    return executable.substr(0, executable.rfind('/'));
}

// Beside the installed programs first; in a development build, then where
// the build put it.
std::vector<std::string> moduleCandidates()
{
    std::vector<std::string> paths;
    if (const std::string directory = executableDirectory(); !directory.empty())
        paths.push_back(directory + "/" + MODCFG_NETPORT_DIR_FROM_BINDIR + "/" + kNetworkPortModule);
#ifdef MODCFG_NETPORT_BUILD_PATH
    paths.emplace_back(MODCFG_NETPORT_BUILD_PATH);
#endif
    return paths;
}

struct LoadedModule {
    OpenNetworkDevice open = nullptr;
    std::string error; // why it could not be loaded
};

LoadedModule loadModule()
{
    const std::vector<std::string> candidates = moduleCandidates();
    std::string error;
    for (const std::string& path : candidates) {
        if (::access(path.c_str(), F_OK) != 0)
            continue;
        void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            error = ::dlerror();
            continue;
        }
        const auto* entry = static_cast<const OpenNetworkDevice*>(::dlsym(handle, kNetworkPortEntry));
        if (entry && *entry)
            return {*entry, {}};
        error = path + " is not the network port module";
        ::dlclose(handle);
    }
    if (error.empty())
        error = std::string(kNetworkPortModule) + " is not installed"
            + (candidates.empty() ? std::string() : " (looked for " + candidates.front() + ")");
    return {nullptr, error};
}

} // namespace

std::unique_ptr<SerialDevice> openNetworkDevice(const netport::Address& address, const LineSettings& settings)
{
    static const LoadedModule module = loadModule();
    if (!module.open)
        throw NetworkOpenError(SerialOpenError::Cause::Other, address.text(),
                               "network ports are not available: " + module.error, NetworkOpenError::Stage::Load);
    return module.open(address, settings);
}

} // namespace modcfg::serial
