/*
 * Checks that mvBind keeps a widget property and an object's property in step, both ways, until
 * mvUnbind. Preferences plays the observed object, reached directly or over a dotted key path. The
 * last test covers the assertion raised for an empty binding name.
 */
#include <MVKit/widgets/MVControlBindings.h>
#include <platform/Assert.h>

#include <QCheckBox>
#include <QComboBox>
#include <gtest/gtest.h>

namespace {

class Preferences : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int siteIndex READ siteIndex WRITE setSiteIndex NOTIFY siteIndexChanged)
    Q_PROPERTY(bool hideRead MEMBER m_hideRead NOTIFY hideReadChanged)
    Q_PROPERTY(QObject* child MEMBER m_child CONSTANT)

public:
    int siteIndex() const { return m_siteIndex; }
    void setSiteIndex(int i)
    {
        // Signals only a real change, so a value coming back through a two-way binding does not
        // start another round.
        if (i != m_siteIndex) {
            m_siteIndex = i;
            emit siteIndexChanged();
        }
    }
    // Starts at 1 because a filled combo box already stands at 0; only the binding can explain a
    // 1.
    int m_siteIndex = 1;
    bool m_hideRead = false;
    QObject* m_child = nullptr;

signals:
    void siteIndexChanged();
    void hideReadChanged();
};

QComboBox* makePopUp(int entries)
{
    auto* popUp = new QComboBox;
    for (int i = 0; i < entries; ++i)
        popUp->addItem(QString::number(i));
    return popUp;
}

} // namespace

TEST(ControlBindings, BothWaysAndReboundAfterRebuild)
{
    Preferences prefs;
    std::unique_ptr<QComboBox> popUp(makePopUp(3));
    mvBind(popUp.get(), "currentIndex", {&prefs, QStringLiteral("siteIndex"), {}});
    EXPECT_EQ(popUp->currentIndex(), 1);
    prefs.setSiteIndex(2);
    EXPECT_EQ(popUp->currentIndex(), 2);
    popUp->setCurrentIndex(0);
    emit popUp->activated(0); // as the user's choice does
    EXPECT_EQ(prefs.siteIndex(), 0);

    // Rebuilding the entries does not write back; updating re-reads the value.
    prefs.setSiteIndex(2);
    // Clearing moves the index to -1 and the first new entry moves it to 0; neither may reach
    // siteIndex.
    popUp->clear();
    for (int i = 0; i < 4; ++i)
        popUp->addItem(QString::number(i));
    EXPECT_EQ(prefs.siteIndex(), 2);
    mvUpdateBinding(popUp.get(), "currentIndex");
    EXPECT_EQ(popUp->currentIndex(), 2);
    const MVBindingInfo info = mvInfoForBinding(popUp.get(), "currentIndex");
    EXPECT_EQ(info.observedObject, &prefs);
    EXPECT_EQ(info.observedKeyPath, QStringLiteral("siteIndex"));

    mvUnbind(popUp.get(), "currentIndex");
    EXPECT_FALSE(mvInfoForBinding(popUp.get(), "currentIndex").isValid());
    // 3 is a valid index among the four entries, so staying at 2 shows that the link is cut.
    prefs.setSiteIndex(3);
    EXPECT_EQ(popUp->currentIndex(), 2);
    // Not in use: nothing happens.
    mvUpdateBindingIfInUse(popUp.get(), "currentIndex");
    EXPECT_FALSE(mvInfoForBinding(popUp.get(), "currentIndex").isValid());
}

TEST(ControlBindings, KeyPathThroughObjects)
{
    Preferences outer;
    Preferences inner;
    // child is a CONSTANT property without a change signal, so it is set before binding.
    outer.m_child = &inner;
    QCheckBox box;
    mvBind(&box, "checked", {&outer, QStringLiteral("child.hideRead"), {}});
    EXPECT_FALSE(box.isChecked());
    // Both objects have hideRead; checking each shows that the path's last step was resolved on
    // inner.
    box.click();
    EXPECT_TRUE(inner.m_hideRead);
    EXPECT_FALSE(outer.m_hideRead);
}

TEST(ControlBindings, EmptyBindingNameRaises)
{
    QCheckBox box;
    for (const auto& call : std::initializer_list<std::function<void()>>{
             [&] { mvBind(&box, QByteArray(), {}); },
             [&] { mvUpdateBinding(&box, QByteArray()); },
             [&] { mvUpdateBindingIfInUse(&box, QByteArray()); },
         }) {
        try {
            call();
            ADD_FAILURE() << "no assertion";
        } catch (const qv::AssertionFailure& e) {
            EXPECT_EQ(e.text(), QStringLiteral("Invalid parameter not satisfying: 0 < [inBinding length]"));
        }
    }
}

#include "ControlBindingsTest.moc"
