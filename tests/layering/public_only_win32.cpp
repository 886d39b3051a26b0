// The public header of this system's kit, compiled as the program is compiled.
#include "shell/system_win32.hpp"
