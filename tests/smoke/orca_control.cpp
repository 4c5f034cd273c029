// A plain Qt window, read by the same screen reader in the same session as
// the editor: when Orca speaks its field and button, the session works, and
// what Orca then does not speak of the editor is the editor's fault.
// With --clipboard FILE it shows no window and holds FILE's picture on the
// clipboard, as an image viewer's "Copy" does, until it is stopped.
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--clipboard") == 0) {
        const QImage image(QString::fromLocal8Bit(argv[2]));
        if (image.isNull()) {
            std::fprintf(stderr, "cannot read %s\n", argv[2]);
            return 2;
        }
        QGuiApplication::clipboard()->setImage(image);
        std::printf("holding\n");
        std::fflush(stdout);
        return QApplication::exec();
    }
    QWidget window;
    window.setWindowTitle(QStringLiteral("Orca control"));
    auto* layout = new QVBoxLayout(&window);
    auto* field = new QLineEdit;
    field->setAccessibleName(QStringLiteral("Control field"));
    layout->addWidget(field);
    layout->addWidget(new QPushButton(QStringLiteral("Control button")));
    window.show();
    return QApplication::exec();
}
