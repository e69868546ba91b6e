#pragma once

#include <platform/LoopbackOnlyNetwork.h>

#include <QApplication>

// The window benchmarks' application object, offscreen, made once; nothing
// they start reaches a service outside the machine.
inline void makeApplication()
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "quorvane_bench";
        static char* argv[] = {name, nullptr};
        // As the program does: the web module loads after the application object.
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        new QApplication(argc, argv);
    }
    QApplication::setQuitOnLastWindowClosed(false);
    qv::setLoopbackOnlyNetwork(true);
}
