// The least a Qt Widgets program does to show a window of the editor's size:
// an application and one label, 850 × 750, shown. startup_benchmark times it
// beside the editor, so that the editor's start-up is judged against what Qt
// itself costs on the same machine in the same run.
#include <QApplication>
#include <QLabel>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QLabel label(QStringLiteral("MP3"));
    label.resize(850, 750);
    label.show();
    return app.exec();
}
