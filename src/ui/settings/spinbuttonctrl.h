#pragma once
// The up and down arrows beside a number edit (its buddy): each click, and each Up or Down key in
// the edit, steps the edit's number by one within the range.  Disabled, the arrows are grey and
// step nothing.  GUI thread only.

#include <QWidget>

class QLineEdit;
class QToolButton;

class CSpinButtonCtrl : public QWidget {
    Q_OBJECT

public:
    explicit CSpinButtonCtrl(QWidget* parent = nullptr);

    void SetBuddy(QLineEdit* edit);
    QLineEdit* GetBuddy() const { return m_buddy; }
    void SetRange(int lower, int upper);
    int Lower() const { return m_lower; }
    int Upper() const { return m_upper; }
    // The buddy's number (thousands commas ignored) held to the range; the lower end when the
    // text holds no number.
    int GetPos() const;
    // Writes the number held to the range into the buddy.
    void SetPos(int pos);
    void StepBy(int steps);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QToolButton* m_up;
    QToolButton* m_down;
    QLineEdit* m_buddy = nullptr;
    int m_lower = 0;
    int m_upper = 100;
};
