#include <iostream>

#include "app/console.h"
#include "app/startup.h"
#include "core/files/path_bytes.h"

QStringList command_line(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        // Byte for byte: a file's name need not be UTF-8 (path_bytes.h).
        arguments.append(path_from_bytes(argv[i]));
    }
    return arguments;
}

void show_banner() {
    print_banner(std::cout);
}

void show_startup_failure(const QString& reason) {
    report_startup_failure(reason, std::cout, std::cin);
}
