#include "Utility/filewrcheck.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>

int file_wr_check_name(const char* path)
{
    struct stat st;
    if (path == nullptr || ::stat(path, &st) != 0)
        return -1;
    return file_wr_check_ino(st.st_ino);
}

int file_wr_check_ino(unsigned long long inode)
{
    std::FILE* locks = std::fopen("/proc/locks", "re");
    if (locks == nullptr)
        return -2;

    char inodeText[32];
    std::snprintf(inodeText, sizeof inodeText, "%llu", inode);

    // A line reads: "1: POSIX  ADVISORY  WRITE 1234 08:01:5678 0 EOF", the
    // device and inode joined by colons; a waiting lock has "->" second.
    char line[512];
    while (std::fgets(line, sizeof line, locks) != nullptr) {
        char* words[10];
        int count = 0;
        char* save = nullptr;
        for (char* word = ::strtok_r(line, " \t\n:", &save); word != nullptr && count < 10;
             word = ::strtok_r(nullptr, " \t\n:", &save)) {
            words[count++] = word;
        }
        if (count >= 2 && std::strcmp(words[1], "->") == 0)
            continue;
        if (count >= 8 && words[3][0] == 'W' && std::strcmp(words[7], inodeText) == 0) {
            std::fclose(locks);
            return 1;
        }
    }
    std::fclose(locks);
    return 0;
}
