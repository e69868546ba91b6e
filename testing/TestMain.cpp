// Runs the tests on the main thread of a real application object, so tests
// can drive the event loop that main-thread hand-overs need.
#include <gtest/gtest.h>
#include <platform/Keychain.h>
#include <platform/MainThreadNetworkGuard.h>

#include <QString>

namespace qv::test {
// Defined by the window's test programs (their label file): whether a
// transfer on the main thread fails the running test. Weak, so the other
// programs need not say.
bool guardsMainThreadNetwork() __attribute__((weak));
} // namespace qv::test
#include <testing/ProcessState.h>

#ifdef QV_TEST_GUI
#include <QApplication>
using App = QApplication;

#include <QTest>
#include <QWidget>

namespace {
class GuiStateListener : public ::testing::EmptyTestEventListener
{
    void OnTestStart(const ::testing::TestInfo&) override
    {
        // Qt's own default, which a test may change (the program turns it off).
        QApplication::setQuitOnLastWindowClosed(true);
        // The modifiers the application believes held come from the last key
        // event a test sent: after a Ctrl+W that closes its window Ctrl stays
        // "held", and a row a later test selects from code extends the
        // selection instead of replacing it. A key release without modifiers,
        // sent to a widget of our own, lets them go.
        if (QGuiApplication::keyboardModifiers() != Qt::NoModifier) {
            static QWidget* const receiver = new QWidget;
            QTest::keyRelease(receiver, Qt::Key_Space);
        }
    }
};
} // namespace
#else
#include <QCoreApplication>
using App = QCoreApplication;
#endif

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // The test environment, set here because CTest's ENVIRONMENT property
    // cannot carry a list through test discovery.
    qputenv("QV_TESTING", "1");
    if (qEnvironmentVariableIsEmpty("QUORVANE_RESOURCES"))
        qputenv("QUORVANE_RESOURCES", QV_TEST_RESOURCES_DIR);
#ifdef QV_TEST_GUI
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    if (&qv::test::guardsMainThreadNetwork && qv::test::guardsMainThreadNetwork()) {
        qv::setMainThreadNetworkGuard(true);
        qv::setMainThreadNetworkViolationHandler(
            [](const QString& text) { ADD_FAILURE() << text.toStdString(); });
    }
    // The keychain may wait on a prompt: a call of it on the main thread
    // fails the test that made it.
    qv::setKeychainMainThreadStrict(true);
#ifdef QV_TEST_GUI
    // As the program does: the web module loads after the application object.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
#endif
    App app(argc, argv);
    App::setApplicationName(QStringLiteral("Quorvane"));
    // Every test starts from the same process, whatever ran before it.
    ::testing::UnitTest::GetInstance()->listeners().Append(new qv::test::ProcessStateListener);
#ifdef QV_TEST_GUI
    ::testing::UnitTest::GetInstance()->listeners().Append(new GuiStateListener);
#endif
    return RUN_ALL_TESTS();
}
