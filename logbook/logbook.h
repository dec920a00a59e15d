// LOGBOOK: the station's contact log. One screen shows one contact of an ISAM database (NAME.DB
// and NAME.IDX, indexes DATETIME and CALLSIGN) with a one-key command line under it; a second
// menu browses, exports and imports LOGBOOK.CSV, edits QSL dates, writes reports and packs.
#pragma once

#include <cstdio>
#include <string>

#include "isam/isam.h"
#include "logbook/entry.h"

namespace logbook {

// Field widths of the contact record.
extern int idate, itime, icallsign, irstIN, irstOUT, ifreq, imode, icomments, iqslRCVD, iqslSENT;

// The ten field pointers of one contact in record order, then a null that ends the array the
// record store takes.
union record_type {
  struct {
    char *date, *time, *callsign, *rstIN, *rstOUT, *freq, *mode, *comments, *qslRCVD, *qslSENT;
    char* nullptr_;
  } fld;
  char* fields[11];
};

extern record_type record;
extern const char* const record_format[11];

extern char fld_date[9], fld_time[5], fld_callsign[16], fld_rstIN[4], fld_rstOUT[4], fld_freq[9],
    fld_mode[5], fld_comments[30], fld_qslRCVD[9], fld_qslSENT[9];

extern char slogname[64];
extern char dbfname[64];
extern isam::isam_db* log_db;
extern isam::isam_index* fld_index[2];  // by isel: [0] CALLSIGN, [1] DATETIME
extern const char* const indices[3];
extern int isel;
extern char indx[9];
extern int NbrDBrecs;
extern char sNbrDBrecs[8];
extern int fld_timezone;
extern char buffer[256];
extern WINFIELD template_[15];
extern WINFIELD qsltemplate[4];
extern char call[18];
extern char tempstr[160];

// The program: logbook logname [hours].
int run(int argc, char** argv);

int openlog(const char* name);
void create_log();
void create_index();
void create_new_index();
int NumberOfRecords();
void clear_fields();
void move_fields();
// The current record of the index in use into record.fields (pointing into buffer): 1, or the
// record store's failure.
int fetchrecord();
// 1 when the current record of the selected index was read into the edit buffers, else the
// record store's result (the buffers then keep what they held).
int readrecord();
void displayrecord();
void NormalPrompt();
void SecondMenu();

int AddRecord();
int EditRecord();
int editQSL();
void DeleteRecord();
void updaterecord();
void ToggleIndex();
void SearchForRecord();
int BrowseRecords();

void ExportRecords();
void ImportRecords();

void ReportsMenu();
void LogReport();
void QSL_BothReport();
void QSL_RcvdReport();
void QSL_SentReport();
void Pack();
const char* ReportLine();

// A field of `record` after a read: a field the read left unset reads as empty.
const char* field_text(int n);
// A stored date counts as set when it holds more than blanks.
bool date_set(const char* date);
// Characters from..from+count-1 of `text`, blanks where the text is shorter.
void copy_chars(char* out, const char* text, int from, int count);
// sNbrDBrecs from NbrDBrecs.
void format_count();
// Starts the record store with the program's pool of index blocks.
void start_store();
// Writes `text` at column 1 of window row 5.
void prompt(const char* text);
// A text file written whole: a stream on a temporary beside `name`, which fclose_replace puts in
// place. Null, with nothing made, when `name` cannot be written (read-only, a directory).
std::FILE* open_whole(const char* name, std::string& temp);

}  // namespace logbook
