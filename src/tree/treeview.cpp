/*
 * Paints each row of the tree from the model's TTreeLine and turns mouse and key input into
 * signals that the owner acts on. One piece of layout arithmetic is repeated in ExpanderRect,
 * TextLeft and paintRow, so hit tests line up with the drawing: the row is indented by Level times
 * the row height, then comes a square of the row height for the chevron, then the icon plus 2
 * pixels when the kind has one, then a quarter of the row height. Icons are cached per kind,
 * tinted in the text colour, and rebuilt after SetColors. The F2 name box is the grid's cell
 * editor: the grid is made writable only while it opens and is set back to read-only in
 * closeEditor.
 */
#include "tree/treeview.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>
#include <algorithm>

#include "dal/sqlite_functions.h"
#include "library/icons.h"
#include "library/kxgridheader.h"
#include "tree/treekinds.h"
#include "tree/treeline.h"
#include "tree/treeviewmodel.h"

namespace qrv {

namespace {

// The side of an icon in pixels. TextLeft and paintRow both add kIconSize + 2 for a kind that has
// an icon.
constexpr int kIconSize = 16;

// A kind not listed here gets an empty name, so its row has no icon and its text starts a quarter
// row after the chevron square.
QString iconName(int type) {
  switch (type) {
    case TreeKind::Rdbms:
    case TreeKind::Database: return QStringLiteral("database");
    case TreeKind::Connection: return QStringLiteral("connection");
    case TreeKind::Schema:
    case TreeKind::Category: return QStringLiteral("folder-open");
    case TreeKind::Table:
    case TreeKind::View:
    case TreeKind::LocalTempTable:
    case TreeKind::OtherTable:
    case TreeKind::TableType:
    case TreeKind::ExternalTable:
    case TreeKind::MaterializedView: return QStringLiteral("table");
    case TreeKind::Routine:
    case TreeKind::Package:
    case TreeKind::PackageBody:
    case TreeKind::PackageRoutine: return QStringLiteral("script");
    default: return QString();
  }
}

}  // namespace

TTreeView::TTreeView(QWidget *parent) : TKxGrid(parent) {
  setObjectName(QStringLiteral("grTree"));
  AddColumn(QStringLiteral("Name"), QStringLiteral("Name"));
  SetRowHeight(kRowHeight);
  SetReadOnly(true);
  SetSelectionRules(false);
  Header()->hide();
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setFocusPolicy(Qt::StrongFocus);
  // The whole row is painted from the model line by paintRow; the cell value passed in is not
  // used.
  OnDrawColumnCell = [this](TKxGrid *, QPainter *p, TKxColumn *, const QRect &, int row, const TCellVal &,
                            const QStyleOptionViewItem &state) { paintRow(p, state.rect, row); };
  OnCellHover = [this](TKxGrid *, int, int row, const QPoint &globalPos) { hover(row, globalPos); };
  // The editor is found again by its object name in OpenNameBox, so the name must stay the same in
  // both places. It is read-only, so the box only shows the text for copying.
  OnCreateCellEditor = [](TKxGrid *, TKxColumn *, int, QWidget *parent) -> QWidget * {
    auto *ed = new QLineEdit(parent);
    ed->setObjectName(QStringLiteral("edTreeName"));
    ed->setReadOnly(true);
    ed->setFrame(false);
    return ed;
  };
  // A change in the scroll range can show or hide the scroll bar, which changes the room left for
  // the column.
  connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { ApplyResizeRule(); });
}

void TTreeView::SetTreeModel(TTreeViewModel *model) {
  FTreeModel = model;
  SetDataModel(model);
}

void TTreeView::SetColors(const TTreeColors &colors) {
  FColors = colors;
  // The cached pixmaps carry the old text colour; iconFor rebuilds each one the next time its kind
  // is drawn.
  FIcons.clear();  // drawn in the text colour
  Invalidate();
}

void TTreeView::SetDefaultDB(const QString &path) {
  if (path == FDefaultDB) return;
  FDefaultDB = path;
  Invalidate();
}

void TTreeView::SetHighlight(const QString &text, bool caseSensitive, bool wholeWords, bool regularExpression) {
  FHighlightText = text;
  // An empty text leaves a default Regex, and HighlightRanges then returns no ranges.
  FHighlight = text.isEmpty() ? Regex()
                              : Regex(dal::DoFindRegExPattern(text, regularExpression, wholeWords),
                                      dal::DoFindRegExOptions(caseSensitive));
  Invalidate();
}

QList<QPair<int, int>> TTreeView::HighlightRanges(const QString &text) const {
  QList<QPair<int, int>> out;
  if (FHighlightText.isEmpty() || !FHighlight.isValid()) return out;
  for (const RegexMatch &m : FHighlight.matchAll(text, true)) out.append({int(m.start), int(m.length)});
  return out;
}

QRect TTreeView::ExpanderRect(int row) const {
  TTreeLine line;
  if (!FTreeModel || !FTreeModel->Line(row, &line) || !TreeKindHasExpander(line.ItemType)) return {};
  const QRect cell = CellRect(0, row);
  const int h = cell.height();
  // With a row height of 20 at level 2, the chevron is the 20 by 20 square starting 40 pixels
  // right of the cell's left edge.
  return QRect(cell.left() + line.Level * h, cell.top(), h, h);
}

int TTreeView::TextLeft(int row) const {
  TTreeLine line;
  if (!FTreeModel || !FTreeModel->Line(row, &line)) return -1;
  const QRect cell = CellRect(0, row);
  const int h = cell.height(), q = h / 4;
  const int x0 = cell.left() + line.Level * h;
  // With a row height of 20, a table at level 1 starts its text at 20 + 20 + 18 + 5 = 63 pixels
  // from the cell's left edge, the same x that paintRow reaches.
  return x0 + h + (iconName(line.ItemType).isEmpty() ? 0 : kIconSize + 2) + q;
}

void TTreeView::ApplyResizeRule() {
  TKxColumn *c = GetColumn(0);
  if (!c) return;
  int w = width() - 4;
  if (verticalScrollBar()->isVisible()) w -= verticalScrollBar()->width();
  c->SetWidth(std::max(1, w));
}

const QPixmap &TTreeView::iconFor(int type) {
  auto it = FIcons.find(type);
  // A kind without an icon caches a null pixmap, so its lookup is not repeated; paintRow skips
  // drawing when the pixmap is null.
  if (it == FIcons.end()) {
    const QString name = iconName(type);
    QPixmap pm;
    if (!name.isEmpty()) pm = KxIcon(name, FColors.text).pixmap(QSize(kIconSize, kIconSize), devicePixelRatioF());
    it = FIcons.insert(type, pm);
  }
  return *it;
}

void TTreeView::paintRow(QPainter *p, const QRect &cell, int row) {
  TTreeLine line;
  if (!FTreeModel || !FTreeModel->Line(row, &line)) return;
  const bool current = row == Row();
  p->fillRect(cell, line.Level == TreeLevel::Rdbms ? FColors.alternate : FColors.background);
  if (current) p->fillRect(cell, FColors.selection);

  // q is a quarter and e an eighth of the row height. For a height of 20, the expanded chevron
  // runs through (2,7), (10,15) and (18,7) relative to x0 and top, pointing down. The collapsed
  // one runs through (7,2), (15,10) and (7,18), pointing right.
  const int h = cell.height(), q = h / 4, e = q / 2;
  const int top = cell.top(), bottom = cell.top() + h;
  const int x0 = cell.left() + line.Level * h;
  p->setRenderHint(QPainter::Antialiasing, true);
  if (TreeKindHasExpander(line.ItemType)) {
    QPen pen(FColors.text, 1.5);
    p->setPen(pen);
    if (line.Expanded) {
      const QPointF pts[3] = {QPointF(x0 + e, top + q + e), QPointF(x0 + h / 2.0, bottom - h / 2.0 + q),
                              QPointF(x0 + h - e, top + q + e)};
      p->drawPolyline(pts, 3);
    } else {
      const QPointF pts[3] = {QPointF(x0 + q + e, top + e), QPointF(x0 + h / 2.0 + q, bottom - h / 2.0),
                              QPointF(x0 + q + e, bottom - e)};
      p->drawPolyline(pts, 3);
    }
  }
  int x = x0 + h;
  const QPixmap &icon = iconFor(line.ItemType);
  if (!icon.isNull()) {
    p->drawPixmap(QRect(x, top + (h - kIconSize) / 2, kIconSize, kIconSize), icon);
    x += kIconSize + 2;
  }
  x += q;

  QFont f = font();
  // Bold only when a default database is set and the full name matches it exactly, case included.
  f.setBold(!FDefaultDB.isEmpty() && line.FullName == FDefaultDB);
  p->setFont(f);
  const QFontMetrics fm(f);
  const QRect textRect(x, top, std::max(0, cell.right() - x), h - 2);
  // The matches of the filter text underlaid, measured in the font the row is drawn in.
  const int baseTop = textRect.bottom() - fm.height() + 1;
  for (const auto &[start, length] : HighlightRanges(line.Name)) {
    const int left = x + fm.horizontalAdvance(line.Name.left(start));
    const int width = fm.horizontalAdvance(line.Name.mid(start, length));
    p->fillRect(QRect(left, baseTop, width, fm.height()), FColors.searchResult);
  }
  p->setPen(FColors.text);
  p->drawText(textRect, int(Qt::AlignLeft | Qt::AlignBottom | Qt::TextSingleLine), line.Name);
}

void TTreeView::hover(int row, const QPoint &globalPos) {
  TTreeItem item = FTreeModel && row >= 0 ? FTreeModel->Item(row) : TTreeItem();
  if (item.IsEmpty()) {
    ClearHint();
    return;
  }
  QFont f = font();
  f.setBold(item.FullName == FDefaultDB);
  const TKxColumn *c = GetColumn(0);
  // The room is the column width less 4, less (Level - 1) row heights. For a column of 200 at
  // level 3 with rows of 20, that is 200 - 4 - 40 = 156 pixels. The hint shows only when the name
  // is wider than this.
  const int room = (c ? c->Width() : width()) - 4 - (item.Level - 1) * RowHeight();
  if (QFontMetrics(f).horizontalAdvance(item.Name) > room) {
    FHintText = item.Name;
    // With a null position the hint text is only recorded and no tooltip shows.
    if (!globalPos.isNull()) QToolTip::showText(globalPos, item.Name, this);
  } else {
    ClearHint();
  }
}

void TTreeView::ClearHint() {
  if (!FHintText.isEmpty()) QToolTip::hideText();
  FHintText.clear();
}

bool TTreeView::inExpander(int row, const QPoint &pos) const {
  const QRect r = ExpanderRect(row);
  // Only x is tested: the callers get the row from rowAt at the same point.
  return r.isValid() && pos.x() >= r.left() && pos.x() < r.left() + r.width();
}

void TTreeView::mousePressEvent(QMouseEvent *e) {
  if (e->button() == Qt::RightButton) {
    const QModelIndex idx = indexAt(e->position().toPoint());
    // A right click first makes the clicked row current, so the context menu acts on that row.
    if (idx.isValid() && idx.row() != Row()) SelectCell(0, idx.row());
  }
  TKxGrid::mousePressEvent(e);
}

void TTreeView::mouseReleaseEvent(QMouseEvent *e) {
  TKxGrid::mouseReleaseEvent(e);
  if (e->button() != Qt::LeftButton) return;
  const QPoint pos = e->position().toPoint();
  const int row = rowAt(pos.y());
  // The toggle comes after the base handler has dealt with the release, and only for a release
  // inside the chevron.
  if (row >= 0 && inExpander(row, pos)) emit toggleRequested(row);
}

void TTreeView::mouseDoubleClickEvent(QMouseEvent *e) {
  const QPoint pos = e->position().toPoint();
  const int row = rowAt(pos.y());
  // The base grid's double-click handling is never run; only the toggle below can follow.
  e->accept();
  if (e->button() != Qt::LeftButton || row < 0) return;
  // On the chevron the releases toggle, as two single clicks would.
  if (inExpander(row, pos)) return;
  emit toggleRequested(row);
}

void TTreeView::keyPressEvent(QKeyEvent *e) {
  const int row = Row();
  switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      e->accept();
      if (row >= 0) emit toggleRequested(row);
      return;
    case Qt::Key_Escape:
      e->accept();
      setCurrentIndex(QModelIndex());
      clearFocus();
      emit currentRowCleared();
      return;
    case Qt::Key_Menu:
      e->accept();
      if (row >= 0) emit customContextMenuRequested(CellRect(0, row).bottomLeft());
      return;
    case Qt::Key_F2:
      e->accept();
      OpenNameBox();
      return;
    default: break;
  }
  // The "/" is matched by the text the key produces rather than by its key code.
  if (e->text() == QStringLiteral("/")) {
    e->accept();
    emit filterFocusRequested();
    return;
  }
  TKxGrid::keyPressEvent(e);
}

void TTreeView::OpenNameBox() {
  const QModelIndex cur = currentIndex();
  if (!cur.isValid() || IsEditing()) return;
  // Read-only is lifted only so that edit() can open the box. It is set back here when the edit
  // does not open, and in closeEditor when the box closes.
  SetReadOnly(false);
  if (!edit(cur, QAbstractItemView::AllEditTriggers, nullptr)) {
    SetReadOnly(true);
    return;
  }
  if (auto *ed = viewport()->findChild<QLineEdit *>(QStringLiteral("edTreeName"))) {
    ed->selectAll();
    ed->setFocus();
  }
}

void TTreeView::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) {
  TKxGrid::closeEditor(editor, hint);
  SetReadOnly(true);
}

void TTreeView::resizeEvent(QResizeEvent *e) {
  TKxGrid::resizeEvent(e);
  ApplyResizeRule();
}

void TTreeView::changeEvent(QEvent *e) {
  TKxGrid::changeEvent(e);
  if (e->type() == QEvent::PaletteChange) emit paletteChanged();
}

}  // namespace qrv
