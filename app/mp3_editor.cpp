// The editor's entry point: banner, window, event loop; a start-up failure is
// told where the user started the program from (see app/console.h).
#include <QString>

#include <exception>

#include "app/console.h"
#include "app/startup.h"
#include "ui/window_texts.h"

int main(int argc, char** argv) {
    show_banner();
    install_startup_failure_handler();
    try {
        return run_editor(argv[0], file_argument(command_line(argc, argv)));
    } catch (const std::exception& error) {
        show_startup_failure(QString::fromUtf8(error.what()));
    } catch (...) {
        show_startup_failure(texts::kUnknownError);
    }
    return 1;
}
