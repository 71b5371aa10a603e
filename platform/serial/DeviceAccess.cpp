/*
 * Collects what the system says about a device file: its owner, group and mode, and whether this
 * process may use it. On Windows the result keeps its defaults.
 */
#include "DeviceAccess.h"

#include <cstdio>

#ifndef _WIN32
#include <vector>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace modcfg::serial {

std::string DeviceAccess::ownership() const
{
    char modeText[8];
    std::snprintf(modeText, sizeof modeText, "%04o", mode);
    return owner + ":" + group + " " + modeText;
}

#ifndef _WIN32

namespace {

std::string userName(uid_t uid)
{
    // An id without an account entry is shown as its number.
    const passwd* entry = getpwuid(uid);
    return entry ? entry->pw_name : std::to_string(uid);
}

std::string groupName(gid_t gid)
{
    const group* entry = getgrgid(gid);
    return entry ? entry->gr_name : std::to_string(gid);
}

bool inGroup(gid_t gid)
{
    // The effective group is tested apart because getgroups need not list it.
    if (getegid() == gid)
        return true;
    // A size of 0 only asks for the count, which then sizes the buffer.
    const int count = getgroups(0, nullptr);
    std::vector<gid_t> groups(static_cast<std::size_t>(count > 0 ? count : 0));
    if (count > 0 && getgroups(count, groups.data()) < 0)
        return false;
    for (gid_t g : groups) {
        if (g == gid)
            return true;
    }
    return false;
}

} // namespace

DeviceAccess deviceAccess(const std::string& devicePath)
{
    DeviceAccess access;
    struct stat st {};
    if (devicePath.empty() || ::stat(devicePath.c_str(), &st) != 0)
        return access;
    access.present = true;
    access.readWrite = ::access(devicePath.c_str(), R_OK | W_OK) == 0;
    access.owner = userName(st.st_uid);
    access.group = groupName(st.st_gid);
    // The mask drops the file type bits: 020660 becomes 0660, which ownership() prints as four
    // octal digits.
    access.mode = st.st_mode & 07777;
    access.inGroup = inGroup(st.st_gid);
    return access;
}

#else

DeviceAccess deviceAccess(const std::string&)
{
    return {};
}

#endif

} // namespace modcfg::serial
