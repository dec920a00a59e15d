// The state of a running browse, shared by BrowseView.cpp and BrowseCommands.cpp.
#pragma once

#include <array>
#include <map>
#include <string>
#include <vector>

#include "formkit/BrowseView.h"

namespace formkit::browse {

constexpr int kMaxRows = 66;
constexpr int kMaxColumns = 128;

struct Column {
  int field = 0;
  bool editable = true;
};

struct State {
  // Options of the command.
  bool plain = false, noMenu = false, noStatus = false, noPrompt = false, noModify = false,
       noAppend = false, noPack = false, noDelete = false, noFollow = false, command = false;
  int freeze = 0;      // field number; 0 off
  int lock = 0;
  int firstField = 0;  // column position; 0 none
  bool fieldsList = false;
  std::vector<Column> columns;
  std::map<int, std::string> headings;  // field -> heading
  std::string commandCopy;

  // Layout (0-based screen rows and columns).
  int innerLeft = 0, innerRight = 79, headingRow = 1, menuRow = 0, firstData = 2,
      lastData = 22, statusRow = 23, promptRow = 24;
  int rows = 21;
  int rawRows = 21;  // before the limits: a window with none is refused
  int InnerWidth() const { return innerRight - innerLeft + 1; }

  // Columns in use: width and x of each field (index by field number).
  std::vector<int> width, x;
  int cursorCol = 1, firstScrolled = 1, lastShown = 1;
  struct Shown {
    int column;  // position, 1-based
    int screenX;
  };
  std::vector<Shown> shown;

  // Rows.
  int row = 0;  // data row of the current record
  std::array<int32_t, kMaxRows> rowRecords = {};
  bool masterIndex = false;
  uint8_t stdColor = 7, enhColor = 0x70;
  bool callerRowCol = false;
  bool ended = false;
  char savedEnterAction = 0;  // 0: nothing saved
};

inline State S;

// BrowseView.cpp
std::string FieldToText(int field);
int CellWidth(int column);
int CellX(int column);  // where the row drawing put it; -1 when not shown
int FieldOf(int column);
bool RecordDeleted();
void Layout();
void ComputeColumns();
void DrawLines();
void DrawStatus();
void DrawRow(int r);
void FullDraw(bool lines);
void RedrawKeepTop();
void Highlight(bool on);
void RunFollow();
bool WhileHolds();
void PrevRecord();
void NextRecord();
void AfterRecordMove(int32_t before);
void ClearDataRows();
void BlankPromptRow();
void WritePrompt(const std::string& text, bool cut);
void SetUp(std::string_view command);

// BrowseCommands.cpp
void EditCell(bool withF2);
void AppendRecord();
void PackTable();
void GoToRecord();
void FindRecord();
void ChangeCommand();
void DeleteOrRecall();

}  // namespace formkit::browse
