#pragma once
// The commands of one part of the window (a query tab), declared by that part itself: each has an id,
// its shortcuts and its work, and its shortcuts work only while the focus is inside the part (or inside
// a narrower scope given for that command, such as the part's editor). The window never routes keys
// into its parts; its own command table (TActionList) keeps the window-level commands.
//
// The context also remembers which control of the window the user worked in last while the part was
// current, and which control takes the focus when none is remembered, so the window can give the focus
// back when the part becomes current again.
//
// Not a widget and no key handling of its own: the shortcuts are Qt actions added to their scope widget
// with the widget-with-children shortcut context.
#include <QAction>
#include <QHash>
#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class QWidget;

namespace qrv {

class TActionContext : public QObject {
  Q_OBJECT
 public:
  // The context of owner; it is a child of owner and lives as long as the owner. One per owner.
  explicit TActionContext(QWidget *owner);

  QWidget *owner() const { return FOwner; }
  // The context of w's nearest ancestor (w included) that has one; null when there is none.
  static TActionContext *of(const QWidget *w);

  // Declares a command. keys: its shortcuts, the first one being the primary (may be empty: the command
  // is then run by buttons or menus only). scope: the widget inside the owner in which the shortcuts work
  // (null: the owner). The action is enabled; disabling it switches its shortcuts off. An id that exists
  // already replaces the earlier command.
  QAction *AddAction(const QString &id, const QList<QKeySequence> &keys, std::function<void()> run,
                     QWidget *scope = nullptr);
  // By id; null when the context has no such command.
  QAction *action(const QString &id) const;
  // Every command in the order of declaration.
  QList<QAction *> actions() const { return FActions; }

  // True while the focus widget is the owner or inside it.
  bool isActive() const;

  // The control the user worked in last while the owner was current (any control of the window), or null
  // when it is gone.
  QWidget *LastActiveControl() const { return FLastActive; }
  void SetLastActiveControl(QWidget *w) { FLastActive = w; }
  // The control that takes the focus when no usable control is remembered (the editor of a query tab).
  QWidget *FocusTarget() const { return FFocusTarget; }
  void SetFocusTarget(QWidget *w) { FFocusTarget = w; }
  // Focuses the last active control when it is visible, enabled and takes the focus, else the focus target.
  // Returns the widget that was given the focus (null: neither could take it).
  QWidget *RestoreFocus();

 private:
  QWidget *FOwner;
  QList<QAction *> FActions;
  QHash<QString, QAction *> FById;
  QPointer<QWidget> FLastActive;
  QPointer<QWidget> FFocusTarget;
};

}  // namespace qrv
