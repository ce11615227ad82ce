#include "platform/directory.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <sys/stat.h>

int MakeSureDirectoryPathExists(const char *path) {
    if (path == nullptr) {
        errno = EINVAL;
        return 0;
    }
    std::string p(path);
    size_t last = p.rfind('/');
    if (last == std::string::npos)
        return 1;  // a bare file name: no folder to make
    // Each prefix that ends just before a "/" is one folder of the path.
    for (size_t pos = p.find('/', 1); pos != std::string::npos && pos <= last; pos = p.find('/', pos + 1)) {
        std::string dir = p.substr(0, pos);
        if (dir.empty() || dir.back() == '/')
            continue;  // doubled separators
        if (mkdir(dir.c_str(), 0777) != 0) {
            int err = errno;
            struct stat st;
            if (err != EEXIST || stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
                errno = err == EEXIST ? ENOTDIR : err;
                return 0;
            }
        }
    }
    return 1;
}
