// The detail pane's pages when the web module cannot serve them: the place
// of the pages says why instead of crashing or staying blank.
#include <app/detail/RZWebModule.h>

#include <app/detail/RZItemDetailServices.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QUrl>

TEST(WebModuleTest, WithoutSharedContextsThePagesSayWhyInsteadOfLoadingTheEngine)
{
    // The engine crashes at its first page in an application object made
    // without shared OpenGL contexts; the module is then not even asked.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts, false);
    QString why;
    EXPECT_EQ(RZWebModule::makeDetailWebView(std::make_shared<RZItemDetailServices>(), &why), nullptr);
    EXPECT_TRUE(why.contains(QStringLiteral("shared OpenGL contexts"))) << why.toStdString();

    RZItemDetailPageView pages(std::make_shared<RZItemDetailServices>());
    pages.loadHTMLString(QStringLiteral("<p>lamp</p>"), QUrl());
    pages.loadHTMLString(QStringLiteral("<p>lamp again</p>"), QUrl());
    // The pages are made from the event loop.
    QCoreApplication::processEvents();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts, true);
    EXPECT_EQ(pages.pages(), nullptr);
    const auto lines = pages.findChildren<QLabel*>(QStringLiteral("detailPagesFailure"));
    ASSERT_EQ(lines.size(), 1) << "said once, however many pages were asked for";
    EXPECT_TRUE(lines.first()->text().contains(QStringLiteral("shared OpenGL contexts")));
}
