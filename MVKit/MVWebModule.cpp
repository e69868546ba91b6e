#include "MVWebModule.h"

#include <QCoreApplication>

QFunctionPointer MVWebModule::entry(const char* symbol, QString* why)
{
    // The engine shares its GL context with the windows only when the
    // application object was made with this attribute; loaded without it,
    // it crashes at its first page.
    if (!QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts)) {
        if (why)
            *why = QStringLiteral("the application was not made for web pages (no shared OpenGL contexts)");
        return nullptr;
    }
    return qv::ProgramModule::resolve(kModuleName, symbol, why);
}
