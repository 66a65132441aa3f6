/*
 * Both the arrow buttons and the Up and Down keys in the buddy go through StepBy, which reads the
 * edit's text with GetPos, adds the step and writes the clamped result back with SetPos. The text
 * is the only store of the number, so each step starts from whatever the user has typed.
 */
#include "ui/settings/spinbuttonctrl.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>

#include <algorithm>
#include <tuple>

CSpinButtonCtrl::CSpinButtonCtrl(QWidget* parent)
    : QWidget(parent), m_up(new QToolButton(this)), m_down(new QToolButton(this)) {
    for (auto [button, arrow, step] :
         {std::tuple{m_up, Qt::UpArrow, 1}, std::tuple{m_down, Qt::DownArrow, -1}}) {
        button->setArrowType(arrow);
        button->setAutoRepeat(true);
        button->setFocusPolicy(Qt::NoFocus);
        // The init-capture copies the step: a structured binding cannot be captured by its plain
        // name in C++17.
        connect(button, &QToolButton::clicked, this, [this, step = step] { StepBy(step); });
    }
}

void CSpinButtonCtrl::SetBuddy(QLineEdit* edit) {
    if (m_buddy != nullptr) m_buddy->removeEventFilter(this);
    m_buddy = edit;
    if (m_buddy != nullptr) m_buddy->installEventFilter(this);
}

void CSpinButtonCtrl::SetRange(int lower, int upper) {
    m_lower = std::min(lower, upper);
    m_upper = std::max(lower, upper);
}

int CSpinButtonCtrl::GetPos() const {
    if (m_buddy == nullptr) return m_lower;
    QString text = m_buddy->text();
    text.remove(',');
    bool ok = false;
    const long long value = text.trimmed().toLongLong(&ok);
    if (!ok) return m_lower;
    // Clamping before the narrowing keeps big numbers from wrapping: with the range 1 to 10,
    // "5,000,000,000" gives 10.
    return static_cast<int>(std::clamp<long long>(value, m_lower, m_upper));
}

void CSpinButtonCtrl::SetPos(int pos) {
    if (m_buddy != nullptr) m_buddy->setText(QString::number(std::clamp(pos, m_lower, m_upper)));
}

void CSpinButtonCtrl::StepBy(int steps) {
    // The key path does not depend on the buttons, so the disabled state is checked here for both.
    if (!isEnabled() || m_buddy == nullptr) return;
    SetPos(GetPos() + steps);
}

bool CSpinButtonCtrl::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_buddy && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            StepBy(key == Qt::Key_Up ? 1 : -1);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CSpinButtonCtrl::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int half = height() / 2;
    m_up->setGeometry(0, 0, width(), half);
    m_down->setGeometry(0, half, width(), height() - half);
}
