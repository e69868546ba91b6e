// A bare widget program for scale in the start-up benchmark: a main window
// shown, reported as the program reports its own, nothing else.
#include <QApplication>
#include <QMainWindow>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Bare"));
    window.resize(1100, 700);
    window.show();
    QTimer::singleShot(0, &window, [&window] {
        std::fprintf(stdout, "window shown: %s\n", qPrintable(window.windowTitle()));
        std::fflush(stdout);
    });
    return app.exec();
}
