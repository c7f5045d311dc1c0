#include <string>
#include <vector>

#include "ui/nubrix_app.h"

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv, argv + argc);
    theApp.InitInstance(arguments);
    return 0;
}
