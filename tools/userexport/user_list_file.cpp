#include "tools/userexport/user_list_file.h"
#include "tools/userexport/exit_codes.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "common/logline.h"

int OpenUserList(UserListFile *list, const char *fileName)
{
    list->fileName = fileName;
    list->tempPath = std::string(fileName) + ".XXXXXX";
    int fd = mkstemp(&list->tempPath[0]);  // mode 0600
    if (fd < 0) {
        list->tempPath.clear();
        return -1;
    }
    list->stream = fdopen(fd, "wb");
    if (list->stream == nullptr) {
        close(fd);
        unlink(list->tempPath.c_str());
        list->tempPath.clear();
        return -1;
    }
    return 0;
}

void WriteUserListText(UserListFile *list, const char *text)
{
    const char *p = text;
    while (*p != '\0') {
        const char *lf = strchr(p, '\n');
        if (lf == nullptr) {
            fputs(p, list->stream);
            return;
        }
        fwrite(p, 1, static_cast<size_t>(lf - p), list->stream);
        fwrite("\r\n", 1, 2, list->stream);
        p = lf + 1;
    }
}

void WriteUserListText(UserListFile *list, const std::string &text)
{
    WriteUserListText(list, text.c_str());
}

int CloseUserList(UserListFile *list)
{
    bool failed = fflush(list->stream) != 0 || ferror(list->stream) != 0;
    failed = (fclose(list->stream) != 0) || failed;
    list->stream = nullptr;
    if (!failed && rename(list->tempPath.c_str(), list->fileName.c_str()) != 0)
        failed = true;
    if (failed) {
        int savedErrno = errno;
        unlink(list->tempPath.c_str());
        errno = savedErrno;
        WriteLogMessage(1, "Error writing file %s", list->fileName.c_str());
        return kExportFileFailed;
    }
    return kExportOk;
}

void AppendEscapedName(std::string *out, const char *name)
{
    for (const char *p = name; *p != '\0'; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '&' || c == '<' || c == '>') {
            char ref[8];
            snprintf(ref, sizeof ref, "&#%03u;", c);
            out->append(ref);
        } else {
            out->push_back(*p);
        }
    }
}
