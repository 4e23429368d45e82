// The built-in control classes "BUTTON", "STATIC" and "COMBOBOX".
//
// Implements: push and default push buttons, check boxes, radio buttons
// (automatic ones grouped with QButtonGroup, since Qt would otherwise group
// them by parent widget), group boxes, labels with mnemonics, drop-down-list
// combo boxes; BM_GETCHECK, BM_SETCHECK, BM_CLICK; CB_ADDSTRING,
// CB_DELETESTRING, CB_GETCOUNT, CB_GETCURSEL, CB_SETCURSEL, CB_GETITEMDATA,
// CB_SETITEMDATA, CB_RESETCONTENT, CB_GETLBTEXT, CB_GETLBTEXTLEN,
// CB_FINDSTRINGEXACT; BN_CLICKED and CBN_SELCHANGE notifications for what
// the user does (sent to the parent as WM_COMMAND).
// Leaves out: edit and list box controls, owner drawing, CBS_SIMPLE lists.
//
// Item texts keep the exact bytes given to CB_ADDSTRING, so CB_GETLBTEXT
// returns them unchanged whatever the code page conversion for display.
#include "platform/win/internal/application.h"
#include "platform/win/internal/dialog_impl.h"
#include "platform/win/internal/queue.h"

#include <QAbstractItemView>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>

#include <cstring>

namespace rbwin {
namespace {

// Each combo box item carries two hidden values: the original bytes of its text under this role
// and the program's own item data under kDataRole.
constexpr int kBytesRole = Qt::UserRole + 1;
constexpr int kDataRole = Qt::UserRole;

// Two classes are told apart by name; everything else is taken for a button. The type bits of a
// button style hold one number and not separate flags, hence the mask and switch. Unlisted types
// become plain push buttons.
ControlType typeOf(const WindowClass* cls, DWORD style) {
    if (cls->name == "STATIC")
        return ControlType::Static;
    if (cls->name == "COMBOBOX")
        return ControlType::ComboBox;
    switch (style & BS_TYPEMASK) {
    case BS_DEFPUSHBUTTON:
        return ControlType::DefPushButton;
    case BS_CHECKBOX:
        return ControlType::CheckBox;
    case BS_AUTOCHECKBOX:
        return ControlType::AutoCheckBox;
    case BS_RADIOBUTTON:
        return ControlType::RadioButton;
    case BS_AUTORADIOBUTTON:
        return ControlType::AutoRadioButton;
    case BS_GROUPBOX:
        return ControlType::GroupBox;
    default:
        return ControlType::PushButton;
    }
}

// Text of a label without a buddy: the mnemonic marker is not shown.
QString withoutMnemonic(const QString& s) {
    QString r;
    for (int i = 0; i < s.size(); ++i) {
        // Skips the marker and copies the character after it, whatever that is: "&Open" gives
        // "Open" and "A && B" gives "A & B". A single & at the very end is kept.
        if (s[i] == '&' && i + 1 < s.size())
            ++i;
        r += s[i];
    }
    return r;
}

// A group box as the classic one looks: an etched frame whose top line runs
// through the middle of the title.
class FramedGroupBox : public QGroupBox {
public:
    using QGroupBox::QGroupBox;

protected:
    // Replaces the painting of QGroupBox entirely. The order counts: the frame first, then a
    // filled patch that interrupts its top line, then the title on that patch.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QFontMetrics fm(font());
        // The right and bottom edges give up one pixel for the light rectangle, which is drawn one
        // pixel further down and right. In a box 100 pixels wide the dark lines span columns 0 to
        // 98 and the light ones 1 to 99.
        QRect frame = rect().adjusted(0, fm.height() / 2, -1, -1);
        p.setPen(palette().color(QPalette::Mid));
        p.drawRect(frame.adjusted(0, 0, -1, -1));
        p.setPen(palette().color(QPalette::Light));
        p.drawRect(frame.adjusted(1, 1, 0, 0));
        QString text = title();
        // Without a title the top line stays unbroken.
        if (text.isEmpty())
            return;
        QString shown = withoutMnemonic(text);
        // Measured without the marker, as the & takes no room when drawn. The 4 extra pixels leave
        // a small gap on both sides of the centred text.
        QRect label(fm.averageCharWidth(), 0, fm.horizontalAdvance(shown) + 4, fm.height());
        p.fillRect(label, palette().color(QPalette::Window));
        p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                                 QPalette::WindowText));
        p.drawText(label, Qt::AlignCenter | Qt::TextShowMnemonic, text);
    }
};

// Packs the control's id into the low word and the notification code into the high word, with the
// control's handle as lParam. Nothing is sent if the parent no longer has a Window.
void notifyParent(Window* w, WORD code) {
    if (Window* p = WindowOf(w->parent))
        NotifyWindow(p->hwnd(), WM_COMMAND, MAKEWPARAM(w->id, code), (LPARAM)w->hwnd());
}

// Gives null for labels, group boxes and combo boxes, and also when there is no widget yet, so
// callers must test the result.
QAbstractButton* buttonOf(Window* w) {
    return qobject_cast<QAbstractButton*>(w->widget);
}
QComboBox* comboOf(Window* w) {
    return qobject_cast<QComboBox*>(w->widget);
}

void setChecked(QAbstractButton* b, bool checked) {
    QButtonGroup* g = b->group();
    // All other cases can go straight to Qt, which unchecks the previous button of an exclusive
    // group itself. Neither path emits clicked, so a change made by the program sends no
    // BN_CLICKED.
    if (!checked && g && g->exclusive() && b->isChecked()) {
        // An exclusive group keeps one button checked; unchecking it is
        // allowed to the program.
        g->setExclusive(false);
        b->setChecked(false);
        g->setExclusive(true);
        return;
    }
    b->setChecked(checked);
}

LRESULT buttonMessage(Window* w, UINT message, WPARAM wParam, LPARAM lParam) {
    QAbstractButton* b = buttonOf(w);
    switch (message) {
    case BM_GETCHECK:
        // Push buttons are not checkable and so report BST_UNCHECKED.
        return b && b->isCheckable() && b->isChecked() ? BST_CHECKED : BST_UNCHECKED;
    case BM_SETCHECK:
        // Only two states exist here: any value other than BST_CHECKED unchecks the button.
        if (b && b->isCheckable())
            setChecked(b, wParam == BST_CHECKED);
        return 0;
    case BM_CLICK:
        // click() emits clicked, so the parent receives the same BN_CLICKED as for a click by the
        // user.
        if (b && b->isEnabled())
            b->click();
        return 0;
    default:
        return DefWindowProcA(w->hwnd(), message, wParam, lParam);
    }
}

// The buffer must have room for one byte more than the text; a caller can get the length from
// CB_GETLBTEXTLEN first. For "abc" 4 bytes are written and 3 is returned.
LRESULT copyText(const QByteArray& bytes, LPARAM out) {
    if (!out)
        return CB_ERR;
    std::memcpy((char*)out, bytes.constData(), (size_t)bytes.size());
    ((char*)out)[bytes.size()] = 0;
    return (LRESULT)bytes.size();
}

LRESULT comboMessage(Window* w, UINT message, WPARAM wParam, LPARAM lParam) {
    QComboBox* c = comboOf(w);
    if (!c)
        return CB_ERR;
    int count = c->count();
    // An index of -1 arrives as a huge unsigned WPARAM; the casts turn it back into -1.
    int index = (int)(intptr_t)wParam;
    bool valid = index >= 0 && index < count;
    switch (message) {
    case CB_ADDSTRING: {
        if (!lParam)
            return CB_ERR;
        QByteArray bytes((const char*)lParam);
        int at = count;
        // Finds the first item that sorts after the new one, ignoring case, so equal texts keep
        // the order in which they were added. Adding "banana" to "apple" and "Cherry" stops at
        // index 1.
        if (w->style & CBS_SORT) {
            at = 0;
            while (at < count && qstricmp(c->itemData(at, kBytesRole).toByteArray().constData(),
                                          bytes.constData()) <= 0)
                ++at;
        }
        c->insertItem(at, QString::fromLocal8Bit(bytes));
        c->setItemData(at, bytes, kBytesRole);
        // Item data starts at 0, so reading it before the program has set any gives a defined
        // value.
        c->setItemData(at, QVariant::fromValue<qulonglong>(0), kDataRole);
        if (c->count() == 1 && at == 0)
            c->setCurrentIndex(-1); // adding items selects nothing
        return at;
    }
    case CB_DELETESTRING:
        if (!valid)
            return CB_ERR;
        c->removeItem(index);
        return c->count();
    case CB_GETCOUNT:
        return count;
    case CB_GETCURSEL:
        return c->currentIndex() < 0 ? CB_ERR : c->currentIndex();
    case CB_SETCURSEL:
        // Clearing the selection returns CB_ERR although it succeeded, which is how the Windows
        // message behaves.
        if (index == -1) {
            c->setCurrentIndex(-1);
            return CB_ERR;
        }
        if (!valid)
            return CB_ERR;
        c->setCurrentIndex(index); // programmatic: no notification
        return index;
    case CB_GETITEMDATA:
        return valid ? (LRESULT)c->itemData(index, kDataRole).toULongLong() : CB_ERR;
    case CB_SETITEMDATA:
        if (!valid)
            return CB_ERR;
        // Stored as 64 bits wide, so a pointer passed as item data comes back whole.
        c->setItemData(index, QVariant::fromValue<qulonglong>((qulonglong)lParam), kDataRole);
        return TRUE;
    case CB_RESETCONTENT:
        c->clear();
        return 0;
    case CB_GETLBTEXT:
        return valid ? copyText(c->itemData(index, kBytesRole).toByteArray(), lParam) : CB_ERR;
    case CB_GETLBTEXTLEN:
        return valid ? (LRESULT)c->itemData(index, kBytesRole).toByteArray().size() : CB_ERR;
    case CB_FINDSTRINGEXACT: {
        if (!lParam || count == 0)
            return CB_ERR;
        // The search starts after the given item, wraps around and ends with the item itself: with
        // 3 items and index 1 the order is 2, 0, 1. An index out of range starts at the first
        // item.
        int start = index < 0 || index >= count ? -1 : index;
        for (int n = 1; n <= count; ++n) {
            int i = (start + n) % count;
            if (qstricmp(c->itemData(i, kBytesRole).toByteArray().constData(),
                         (const char*)lParam) == 0)
                return i;
        }
        return CB_ERR;
    }
    default:
        return DefWindowProcA(w->hwnd(), message, wParam, lParam);
    }
}

} // namespace

bool IsPushButton(const Window* w) {
    return w && (w->control == ControlType::PushButton || w->control == ControlType::DefPushButton);
}

bool IsDefaultPushButton(const Window* w) {
    return w && w->control == ControlType::DefPushButton;
}

// Sets w->control and w->widget from the class, style and text. The signal handlers capture the
// window handle and not the Window pointer, and look it up on each signal, so a Window that is
// gone by then is simply skipped.
bool CreateControlWidget(Window* w, QWidget* parent) {
    w->control = typeOf(w->cls, w->style);
    QString text = QString::fromLocal8Bit(w->text.c_str());
    QWidget* widget = nullptr;
    switch (w->control) {
    case ControlType::Static: {
        auto* l = new QLabel(parent);
        l->setTextFormat(Qt::PlainText);
        // No buddy is known at this point, so the marker is dropped; SetLabelBuddy puts the
        // original text back once there is one.
        l->setText((w->style & SS_NOPREFIX) ? text : withoutMnemonic(text));
        Qt::Alignment h = (w->style & 3) == SS_CENTER  ? Qt::AlignHCenter
                          : (w->style & 3) == SS_RIGHT ? Qt::AlignRight
                                                       : Qt::AlignLeft;
        l->setAlignment(h | Qt::AlignTop);
        l->setWordWrap(true);
        widget = l;
        break;
    }
    case ControlType::GroupBox:
        widget = new FramedGroupBox(text, parent);
        widget->setFocusPolicy(Qt::NoFocus);
        break;
    case ControlType::PushButton:
    case ControlType::DefPushButton: {
        auto* b = new QPushButton(text, parent);
        // Otherwise Qt makes buttons in a dialog auto-default, and the one with the focus would
        // take over as default button.
        b->setAutoDefault(false);
        b->setDefault(w->control == ControlType::DefPushButton);
        QObject::connect(b, &QPushButton::clicked, [h = w->hwnd()] {
            if (Window* self = WindowOf(h))
                notifyParent(self, BN_CLICKED);
        });
        widget = b;
        break;
    }
    case ControlType::CheckBox:
    case ControlType::AutoCheckBox:
    case ControlType::RadioButton:
    case ControlType::AutoRadioButton: {
        bool radio =
            w->control == ControlType::RadioButton || w->control == ControlType::AutoRadioButton;
        bool automatic =
            w->control == ControlType::AutoCheckBox || w->control == ControlType::AutoRadioButton;
        QAbstractButton* b = radio ? static_cast<QAbstractButton*>(new QRadioButton(text, parent))
                                   : new QCheckBox(text, parent);
        b->setAutoExclusive(false); // grouping follows the template (GroupRadioButtons)
        QObject::connect(b, &QAbstractButton::clicked, [h = w->hwnd(), automatic](bool checked) {
            Window* self = WindowOf(h);
            if (!self)
                return;
            // Qt has already toggled the button when clicked arrives, and checked is the new
            // state. Setting the opposite restores the old one before the parent hears of the
            // click: an unchecked box turns checked, is set back, and the program then decides.
            if (!automatic) // the program sets the state of a manual button
                if (QAbstractButton* button = buttonOf(self))
                    setChecked(button, !checked);
            notifyParent(self, BN_CLICKED);
        });
        widget = b;
        break;
    }
    case ControlType::ComboBox: {
        auto* c = new QComboBox(parent);
        c->setEditable((w->style & 3) == CBS_DROPDOWN);
        // Qt emits activated only for a choice by the user, not for setCurrentIndex, so
        // CB_SETCURSEL stays silent. It also fires when the user picks the current item again.
        QObject::connect(c, qOverload<int>(&QComboBox::activated), [h = w->hwnd()](int) {
            if (Window* self = WindowOf(h))
                notifyParent(self, CBN_SELCHANGE);
        });
        widget = c;
        break;
    }
    case ControlType::None:
        return false;
    }
    SetHandleOfWidget(widget, w->handle);
    // With WS_TABSTOP a control takes the focus by Tab and by click, without it only by click.
    // This replaces whatever policy was set in the switch.
    if (w->control != ControlType::Static && w->control != ControlType::GroupBox)
        widget->setFocusPolicy((w->style & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
    else
        widget->setFocusPolicy(Qt::NoFocus);
    widget->setEnabled(!(w->style & WS_DISABLED));
    // The explicit hide makes the control stay hidden when its parent is shown later.
    if (!(w->style & WS_VISIBLE))
        widget->hide();
    w->widget = widget;
    return true;
}

// The requested height of a combo box includes its dropped list. The closed box gets the height Qt
// prefers, and the rest is turned into visible rows: 100 requested, 24 closed and 18 per row give
// 76 / 18 = 4. At least one row remains even if the request is smaller than the closed box.
void AdjustControlGeometry(Window* w, int requestedHeight) {
    QComboBox* c = comboOf(w);
    if (!c)
        return;
    int closed = c->sizeHint().height();
    c->resize(c->width(), closed);
    int item = std::max(1, c->fontMetrics().height() + 2);
    c->setMaxVisibleItems(std::max(1, (requestedHeight - closed) / item));
}

// Puts back the text with its marker, because a QLabel with a buddy underlines the mnemonic and
// passes the focus on. Labels with SS_NOPREFIX are left alone, as their & is ordinary text.
void SetLabelBuddy(Window* label, Window* target) {
    auto* l = qobject_cast<QLabel*>(label->widget);
    if (!l || !target || !target->widget || (label->style & SS_NOPREFIX))
        return;
    l->setTextFormat(Qt::PlainText);
    l->setText(QString::fromLocal8Bit(label->text.c_str()));
    l->setBuddy(target->widget);
}

// Call this once per group, after the widgets exist, since the first button's widget is used
// without a test. That widget's parent owns the QButtonGroup and deletes it along with itself.
void GroupRadioButtons(const std::vector<Window*>& buttons) {
    if (buttons.empty())
        return;
    auto* group = new QButtonGroup(buttons.front()->widget->parentWidget());
    group->setExclusive(true);
    for (Window* b : buttons)
        if (QAbstractButton* qb = buttonOf(b))
            group->addButton(qb);
}

// Shows w->text in the widget after a change. A label keeps its marker if it has a buddy or treats
// & as plain text, the same choice as at creation. Combo boxes match no branch and stay as they
// are.
void ApplyControlText(Window* w) {
    QString text = QString::fromLocal8Bit(w->text.c_str());
    if (auto* l = qobject_cast<QLabel*>(w->widget))
        l->setText(l->buddy() || (w->style & SS_NOPREFIX) ? text : withoutMnemonic(text));
    else if (auto* g = qobject_cast<QGroupBox*>(w->widget))
        g->setTitle(text);
    else if (QAbstractButton* b = buttonOf(w))
        b->setText(text);
}

// Sorts messages by number range. Combo messages count only for combo boxes, while button messages
// go to buttonMessage for any control, which copes with a widget that is not a button. Numbers
// inside a range without a case of their own end up in DefWindowProcA.
LRESULT CALLBACK ControlProcedure(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
    Window* w = WindowOf(control);
    if (!w)
        return 0;
    if (w->control == ControlType::ComboBox && message >= CB_ADDSTRING &&
        message <= CB_FINDSTRINGEXACT)
        return comboMessage(w, message, wParam, lParam);
    if (message >= BM_GETCHECK && message <= BM_CLICK)
        return buttonMessage(w, message, wParam, lParam);
    // Carries the new state over to the Qt widget; the message still goes on to the default
    // procedure.
    if (message == WM_ENABLE && w->widget)
        w->widget->setEnabled(wParam != 0);
    return DefWindowProcA(control, message, wParam, lParam);
}

} // namespace rbwin
