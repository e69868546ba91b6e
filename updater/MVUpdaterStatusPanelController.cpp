/*
 * Shows the progress of a running step in a small dialog with a title, a bar, a status line and
 * one button. The text and progress setters keep the given value in a member for the getters and
 * pass it on to the widget; both progress setters end in updateBar, which derives the bar's state
 * from the stored value and maximum. The button runs the stored action, which setButtonTitle
 * replaces.
 */
#include "MVUpdaterStatusPanelController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr int kBarSteps = 1000; // the bar's integer range; byte counts exceed int
}

MVUpdaterStatusPanelController::MVUpdaterStatusPanelController(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("updaterStatusPanel"));
    setWindowTitle(QStringLiteral("Quorvane"));
    m_titleLabel = new QLabel(this);
    m_titleLabel->setObjectName(QStringLiteral("title"));
    QFont bold = m_titleLabel->font();
    bold.setBold(true);
    m_titleLabel->setFont(bold);
    m_statusLabel = new QLabel(this);
    m_statusLabel->setObjectName(QStringLiteral("status"));
    m_progressBar = new QProgressBar(this);
    m_progressBar->setTextVisible(false);
    m_actionButton = new QPushButton(this);
    m_actionButton->setObjectName(QStringLiteral("actionButton"));
    // A push button in a QDialog is auto-default unless told otherwise, so Return could press it
    // without setButtonTitle having asked for that.
    m_actionButton->setAutoDefault(false);
    connect(m_actionButton, &QPushButton::clicked, this, [this] {
        if (m_action) {
            // The action may close and drop this panel.
            const auto action = m_action;
            action();
        }
    });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_actionButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_titleLabel);
    layout->addWidget(m_progressBar);
    layout->addWidget(m_statusLabel);
    layout->addLayout(buttons);
    setMinimumWidth(380);
    // The maximum is still 0 here, so a new panel starts with the busy bar.
    updateBar();
}

void MVUpdaterStatusPanelController::beginActionWithTitle(const QString& title, double maxProgressValue,
                                                          const QString& statusText)
{
    setTitle(title);
    setMaxProgressValue(maxProgressValue);
    // Comes last, so that receivers of statusTextChanged already find the new title and maximum.
    setStatusText(statusText);
}

void MVUpdaterStatusPanelController::setButtonTitle(const QString& title, std::function<void()> action,
                                                    bool isDefault)
{
    m_buttonTitle = title;
    m_actionButton->setText(title);
    m_action = std::move(action);
    m_actionButton->setDefault(isDefault);
    m_actionButton->setAutoDefault(isDefault);
}

void MVUpdaterStatusPanelController::setButtonEnabled(bool enabled)
{
    m_actionButton->setEnabled(enabled);
}

void MVUpdaterStatusPanelController::setTitle(const QString& title)
{
    m_title = title;
    m_titleLabel->setText(title);
}

void MVUpdaterStatusPanelController::setStatusText(const QString& text)
{
    m_statusText = text;
    m_statusLabel->setText(text);
    emit statusTextChanged(text);
}

void MVUpdaterStatusPanelController::setProgressValue(double value)
{
    m_progressValue = value;
    updateBar();
}

void MVUpdaterStatusPanelController::setMaxProgressValue(double value)
{
    m_maxProgressValue = value;
    updateBar();
}

void MVUpdaterStatusPanelController::updateBar()
{
    if (m_maxProgressValue <= 0) {
        m_progressBar->setRange(0, 0); // busy
        return;
    }
    m_progressBar->setRange(0, kBarSteps);
    // The return above keeps the divisor positive. 50 of 200 gives 0.25 and bar step 250; a value
    // beyond the maximum stays at 1000, and the cut to int means the last step waits for the full
    // amount.
    const double fraction = qBound(0.0, m_progressValue / m_maxProgressValue, 1.0);
    m_progressBar->setValue(int(fraction * kBarSteps));
}
