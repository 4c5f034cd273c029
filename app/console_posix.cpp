/*
 * Converts the arguments and binds the shared start-up writers to standard output and input.
 */
#include <QFile>

#include <iostream>

#include "app/console.h"
#include "app/startup.h"

QStringList command_line(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        // Decoded as file names, so that QFile can encode them back.
        arguments.append(QFile::decodeName(argv[i]));
    }
    return arguments;
}

void show_banner() {
    print_banner(std::cout);
}

void show_startup_failure(const QString& reason) {
    report_startup_failure(reason, std::cout, std::cin);
}
