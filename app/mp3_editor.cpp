// The editor's entry point: banner, window, event loop; a start-up failure is
// told on the console and waits for Enter so that it can be read.
#include <QString>

#include <exception>
#include <iostream>

#include "app/startup.h"

int main(int argc, char** argv) {
    print_banner(std::cout);
    install_startup_failure_handler();
    try {
        return run_editor(argv[0], file_argument(argc, argv));
    } catch (const std::exception& error) {
        report_startup_failure(QString::fromUtf8(error.what()), std::cout, std::cin);
    } catch (...) {
        report_startup_failure(QStringLiteral("неизвестная ошибка"), std::cout, std::cin);
    }
    return 1;
}
