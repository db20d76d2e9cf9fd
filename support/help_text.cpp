// The usage screen, one source line per screen line. The colour names stand for the pager's
// colour codes (see Pager::write); BLACK right after a colour makes it that colour on black.
// Named codes also keep a hex escape from swallowing the letters behind it ("\x8Ea").
#include "support/help_text.h"

#define MERVIK_TITLE "MERVIK.EXE 04-05-95 1.32 - File time/date stamper"

#define BLACK "\x80"
#define CYAN "\x83"
#define LIGHT_CYAN "\x8B"
#define LIGHT_RED "\x8C"
#define YELLOW "\x8E"
#define WHITE "\x8F"

const char titleLine[] = MERVIK_TITLE;

// Kept as a table: the layout of the literals is the layout of the screen.
// clang-format off
const char helpText[] =
    CYAN BLACK MERVIK_TITLE "\n"
    "Sets a file's time/date.\n"
    "\n"
    WHITE "mervik " YELLOW "[/d:mm/dd/yy | /d:s] [/t:hh:mm:ss | /t:s] [/s] [/m:filename] \n"
    LIGHT_RED "       [files...] [" LIGHT_CYAN "@" LIGHT_RED "lists...]\n"
    "\n"
    YELLOW "/d:mm/dd/yy" CYAN "  =  Date; for years >= 2000 use mm/dd/yyyy format\n"
    YELLOW "/d:s" CYAN "         =  use System date\n"
    YELLOW "/t:hh:mm:ss" CYAN "  =  24 hour Time\n"
    YELLOW "/t:s" CYAN "         =  use System time\n"
    YELLOW "/s" CYAN "           =  use time and date of the System clock\n"
    YELLOW "/m:filename" CYAN "  =  use this Master file's time/date to set all others\n"
    "\n"
    "The /d and /t options can be used together or individually. Other options must\n"
    "be used singly. Precede file lists with the '" LIGHT_CYAN "@" CYAN "' character. Okay to use\n"
    "wildcards in filenames. Examples:\n"
    WHITE "mervik " YELLOW "/s " LIGHT_RED "c:\\autoexec.bat c:\\config.sys\n"
    WHITE "mervik " YELLOW "/s " LIGHT_RED "tax94*.dat " LIGHT_CYAN "@" LIGHT_RED "receipts.lst\n"
    WHITE "mervik " YELLOW "/t:15:40:00 /d:10-22-94 " LIGHT_RED "proj*.cpp proj*.h\n"
    WHITE "mervik " YELLOW "/t:%MAJ%:%MIN%:00 /d:%RELDATE% " LIGHT_RED "proj*.cpp" CYAN " " LIGHT_CYAN "@" LIGHT_RED "miscfils\n"
    WHITE "mervik " YELLOW "/t:01:21:00 /d:s " LIGHT_RED "version.ctl\n"
    WHITE "mervik " YELLOW "/m:version.ctl " LIGHT_CYAN "@" LIGHT_RED "filelist.dst readme.1st c:\\wp51\\manual.doc\n";
// clang-format on
