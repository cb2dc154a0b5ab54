// Asset paths under the working directory.
#include "shell/assets.h"

#include <cstdio>
#include <unistd.h>

// The last asset path built. Written by getPath, read at once by its caller.
char stemp[280];

char *getPath(const char *relative) {
    char cwd[255];
    // A working directory too long for the buffer leaves the path relative,
    // which still opens from the working directory.
    if (getcwd(cwd, sizeof cwd) == nullptr) {
        snprintf(stemp, sizeof stemp, "%s", relative);
        return stemp;
    }
    snprintf(stemp, sizeof stemp, "%s/%s", cwd, relative);
    return stemp;
}
