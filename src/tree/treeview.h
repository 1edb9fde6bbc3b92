#pragma once
// TTreeView (grTree): the database tree as a one-column TKxGrid over a TTreeViewModel. It paints each
// row from its TTreeLine (indentation by level, the expander chevron, an icon per kind, the default
// database in bold, the filter's matches underlaid) and turns input into intent: the owner decides what
// toggling a row, clearing the current row or asking for the filter box means (TTreeController).
//
// Row height 20, one column as wide as the grid, no header; the current row is the selection. F2 opens a
// read-only box with the row's text for copying; the context-menu key asks for the menu at the lower
// left corner of the current row (customContextMenuRequested, viewport coordinates).
#include <QColor>
#include <QHash>
#include <QList>
#include <QPair>
#include <QPixmap>
#include <QString>

#include "library/kxgrid.h"
#include "util/regex.h"

namespace qrv {

class TTreeViewModel;

struct TTreeColors {
  QColor background = QColor(0xFFFFFFFF);
  QColor alternate = QColor(0xFFF3F3F3);   // level-0 rows
  QColor text = QColor(0xFF3F454B);
  QColor selection = QColor(0xFF3B99FD);
  QColor searchResult = QColor(0xFFB8860B);
};

class TTreeView : public TKxGrid {
  Q_OBJECT
 public:
  static constexpr int kRowHeight = 20;

  explicit TTreeView(QWidget *parent = nullptr);

  void SetTreeModel(TTreeViewModel *model);
  TTreeViewModel *TreeModel() const { return FTreeModel; }

  void SetColors(const TTreeColors &colors);
  const TTreeColors &Colors() const { return FColors; }
  // The row whose full name equals this path exactly is drawn bold.
  void SetDefaultDB(const QString &path);
  QString DefaultDB() const { return FDefaultDB; }

  // The text whose matches are underlaid in every row, found as the filter's regular-expression test
  // finds them; an empty text or an invalid pattern marks nothing.
  void SetHighlight(const QString &text, bool caseSensitive, bool wholeWords, bool regularExpression);
  // The underlaid ranges of a row text: (start, length) pairs.
  QList<QPair<int, int>> HighlightRanges(const QString &text) const;

  // Where a row's chevron is painted, in viewport coordinates; empty for a row without one. A left
  // button release inside it toggles the row.
  QRect ExpanderRect(int row) const;
  // Where the row's text begins, in viewport coordinates.
  int TextLeft(int row) const;

  // The column is the grid's width less 4, less the vertical scroll bar while it shows.
  void ApplyResizeRule();

  // The name shown by the floating hint, empty when none shows.
  QString HintText() const { return FHintText; }
  void ClearHint();
  // Whether the read-only name box (F2) is open.
  bool IsNameBoxOpen() const { return IsEditing(); }
  void OpenNameBox();

 signals:
  // Expand or collapse a row: double click, Enter, or a click on its chevron.
  void toggleRequested(int row);
  // "/": the user wants to type a filter.
  void filterFocusRequested();
  // Esc: the current row was removed.
  void currentRowCleared();
  // The application's palette changed (a new theme): the owner may hand new colours.
  void paletteChanged();

 protected:
  void mousePressEvent(QMouseEvent *e) override;
  void mouseReleaseEvent(QMouseEvent *e) override;
  void mouseDoubleClickEvent(QMouseEvent *e) override;
  void keyPressEvent(QKeyEvent *e) override;
  void resizeEvent(QResizeEvent *e) override;
  void changeEvent(QEvent *e) override;
  void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;

 private:
  void paintRow(QPainter *p, const QRect &cell, int row);
  void hover(int row, const QPoint &globalPos);
  const QPixmap &iconFor(int type);
  bool inExpander(int row, const QPoint &pos) const;

  TTreeViewModel *FTreeModel = nullptr;
  TTreeColors FColors;
  QString FDefaultDB;
  QString FHighlightText;
  Regex FHighlight;
  QString FHintText;
  QHash<int, QPixmap> FIcons;
  bool FIgnoreRelease = false;
};

}  // namespace qrv
