// ToolCore: the state every unit of the record-form toolkit shares, the error table, the halt,
// the exit chain and the two tables of procedure slots through which the table unit and the
// index unit call each other.
//
// Units start explicitly (no static constructors) in one fixed order: ToolCore, DbfTable,
// ScreenForm, IndexFiles, WindowStack, BrowseView, PickMenu. Each start-up step resets its
// unit completely, so a program run on the test rig never sees the state of the run before.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace formkit {

// ---- Length-prefixed strings and the 6-byte real, as they sit in a caller's record ----------
// A record variable is the caller's packed struct; DbfTable reaches its members only by byte
// offset, so these types must have exactly the sizes the table layout counts.
template <size_t N>
struct PString {
  uint8_t len = 0;
  char s[N] = {};
  std::string str() const { return std::string(s, len <= N ? len : N); }
  void assign(std::string_view v) {
    len = uint8_t(v.size() < N ? v.size() : N);
    std::memcpy(s, v.data(), len);
  }
};
static_assert(sizeof(PString<10>) == 11);

// 6-byte real: byte 0 exponent biased by 129 (0 = the value 0), bytes 1-5 a 39-bit fraction
// with a hidden leading 1, the sign in the top bit of byte 5.
struct Real48 {
  uint8_t b[6] = {};
};
static_assert(sizeof(Real48) == 6);
double ToDouble(const Real48& r);
Real48 FromDouble(double v);  // out of range saturates to the largest magnitude; tiny gives 0

// Pascal string assignment cuts to the capacity; the toolkit relies on that.
void Assign(std::string& dest, std::string_view src, size_t cap);

// ---- Callbacks ------------------------------------------------------------------------------
using KeyMakerFunc = std::string (*)();  // key of the current record of the current area
using FilterFunc = bool (*)();
using RelationFunc = void (*)();
using ProcFunc = void (*)();

// ---- Procedure slots: DbfTable <-> IndexFiles -----------------------------------------------
// "Empty" is nullptr. Filled by InitIndexUnit; called by DbfTable only while IndexUnitReady.
struct IndexHookTable {
  bool (*MasterIndexOpen)();                   // 0
  void (*SyncIndex)();                         // 1
  int32_t (*FindNextRec)();                    // 2
  int32_t (*FindPriorRec)();                   // 3
  int32_t (*FindFirstRec)();                   // 4
  int32_t (*FindLastRec)();                    // 5
  bool (*IndexEof)();                          // 6
  bool (*IndexBof)();                          // 7
  void (*AddKeys)();                           // 8
  std::string (*IndexFileName)(uint8_t order);  // 9
  void (*SaveKeys)();                          // 10
  void (*UpdateKeys)();                        // 11
  KeyMakerFunc (*OrderKeyMaker)(uint8_t order);  // 12
  void (*SetIndexBof)();                       // 13
  bool* FindFound;                             // 14 (data)
  void (*CloseIndexes)();                      // 15
};
static_assert(sizeof(IndexHookTable) == 16 * sizeof(void*));

// Filled by DbfInit (ToolCore fills slot 4); IndexFiles calls slots 3, 5, 6, 7, 8 and 9.
struct TableHookTable {
  void (*RawSkip)();                 // 0
  bool (*AreaEof)();                 // 1
  void (*RawTop)();                  // 2
  int32_t (*RecNo)();                // 3
  void (*ErrorHalt)();               // 4 (does not return)
  void (*RawGo)(int32_t& n);         // 5
  std::string (*DbfName)();          // 6
  bool (*RecVisible)();              // 7
  int32_t (*RecCount)();             // 8
  void (*SpinnerHook)();             // 9
};
static_assert(sizeof(TableHookTable) == 10 * sizeof(void*));

// ---- Shared variables -----------------------------------------------------------------------
inline int16_t DbError = 0;
inline std::string DbErrorText;  // at most 255 characters
inline bool HaltOnError = true;
inline uint8_t CurrentArea = 1;  // 1..10
inline uint8_t DateFormat = 0;   // 0 MM/DD/YY, 1 YY.MM.DD, 2 DD/MM/YY, 3 DD-MM-YY, 4-6 DD.MM.YY
inline uint8_t CountryCode = 0;
inline bool Century = false;
inline bool Safety = false;
inline bool HideDeleted = false;
inline bool Talk = false;
inline bool EscEnabled = false;
inline uint8_t MessageRow = 1;
inline ProcFunc AfterMoveHook = nullptr;
inline bool DbfUnitReady = false;
inline bool IndexUnitReady = false;
inline IndexHookTable IndexHooks = {};
inline TableHookTable TableHooks = {};

// Switches of later units that ToolCore gives their start values (screen unit, pick list,
// index unit).
inline bool RowColMode = false;
inline bool PickLetterSearch = true;
inline bool IndexTalk = false;

// Error numbers, as DbError holds them: DOS's (below 100, pc::dos::Error), the run-time's
// (100..209) and the toolkit's own (210 up). ErrorText gives each one's text.
enum ErrorCode : int16_t {
  kDiskRead = 100,
  kDiskWrite = 101,
  kNotAssigned = 102,
  kNotOpen = 103,
  kNotOpenInput = 104,
  kNotOpenOutput = 105,
  kBadNumber = 106,
  kWriteProtected = 150,
  kUnknownUnit = 151,
  kDriveNotReady = 152,
  kUnknownCommand = 153,
  kCrcError = 154,
  kBadRequestLength = 155,
  kSeekError = 156,
  kUnknownMedia = 157,
  kSectorNotFound = 158,
  kOutOfPaper = 159,
  kWriteFault = 160,
  kReadFault = 161,
  kHardwareFailure = 162,
  kDivisionByZero = 200,
  kRangeCheck = 201,
  kStackOverflow = 202,
  kHeapOverflow = 203,
  kInvalidPointerOp = 204,
  kFloatOverflow = 205,
  kFloatUnderflow = 206,
  kInvalidFloatOp = 207,
  kNoOverlayManager = 208,
  kOverlayRead = 209,
  kNotDbf = 210,
  kBadFieldType = 211,
  kBeyondRange = 212,
  kUnexpectedEof = 213,
  kDbInUse = 214,
  kNoDbInUse = 215,
  kInvalidSize = 216,
  kInsufficientMemory = 217,
  kInvalidPointer = 218,
  kCannotDupHandle = 219,
  kInvalidParameter = 220,
  kIndexNotOpen = 221,
  kCorruptIndex = 222,
  kIndexVersion = 223,
  kCyclicRelation = 224,
  kExclusiveRequired = 225,
  kTimeNoColon = 239,
  kTimeNonNumeric = 240,
  kInvalidTime = 241,
  kNegativeTime = 242,
  kTimeDiffNegative = 243,
  kLptNumberMissing = 244,
  kLptNumberRange = 245,
  kNoPrintDevice = 246,
  kTooFewParameters = 247,
  kInvalidBaud = 248,
  kInvalidParity = 249,
  kInvalidWordLength = 250,
  kInvalidStopBits = 251,
  kSpoolPortInit = 252,
  kSpoolNoMemory = 253,
  kInternalError = 254,
};

// ---- Routines ---------------------------------------------------------------------------------
std::string ErrorText(int code);  // the error table; "Undefined error" for unlisted codes
[[noreturn]] void ErrorHalt();
std::string ErrorMessage();  // DbErrorText, which is emptied
void SetError(int code, std::string_view text);  // DbError and DbErrorText, no halt
void SetIndexError(int code, std::string_view text);
void ReadCountry();
std::string CenturyText();
std::string RTrim(std::string_view s);
// DOS extended errors 19..31 are the critical device errors, which the file routines report
// as 150..162.
int IoCode(int dos);
std::string UpperAZ(std::string_view s);  // a..z only; other bytes stay as they are
// The last path component: the extension and the alias are taken from it alone, so a dotted
// directory name changes neither.
std::string_view LastComponent(std::string_view path);
void CoreInit();

// ---- Exit chain -------------------------------------------------------------------------------
// Installed into the machine's exit procedures: they run at every end of the program, last in
// first out, each once, also when one of them ends the program again.
void InstallExitProc(ProcFunc proc);

// ---- Unit start-up ----------------------------------------------------------------------------
// The screen-side units are started through these slots when they are linked in; an empty slot
// is skipped.
struct ScreenUnitStarts {
  ProcFunc ScreenForm = nullptr;
  ProcFunc WindowStack = nullptr;
  ProcFunc BrowseView = nullptr;
  ProcFunc PickMenu = nullptr;
};
void StartToolkitUnits(const ScreenUnitStarts& screen = {});

}  // namespace formkit
