// The run fields of the global record: what the control stage of a VQ
// script decides for one table run (run steps, switches, limits, data and
// output files) and what the phases read from it.  The control stage in
// vq/run writes the record; the compile, execution, print and export phases
// read it.  Names are the engine's own.
#pragma once

#include <windows.h>

constexpr int DataFileSlots = 16;    // C(A) and C(B) names
constexpr int DataNameSize = 271;    // one data file name with its terminator
constexpr int PunchFileCount = 12;   // output data files A-L
constexpr int SetupNameWidth = 260;  // padded IDF=, ITF= and PUNCH names
constexpr int IdfNameSlots = 16;

// The kind of the first section after FINISHCONTROL.
enum FirstSectionKind : short {
    SectionNone = 0,
    SectionData = 1,   // STARTDATA
    SectionTables = 2, // STARTTABLES
    SectionManip = 3,  // STARTMANIP
    SectionPrint = 4,  // STARTPRINT
    SectionSheets = 5, // STARTSHEETS
    SectionDeck = 6,   // STARTDECK
};

struct RunControl {
    // Set by the startup step and by the run-steps box.
    int stepCompile;
    int stepExecute;
    int stepPrint;
    int stepExport;
    int interactivePrint;  // INTPRT
    int fullInfo;          // INFO
    int spreadsheetFormat; // 0 none, 3 the tables also as CSV
    int csvGlobalFooter;
    int csvInformationLines;
    int csvLabelledColumns;
    int csvMarkersAlongside;
    int csvRoundedAsFormats;
    int csvZeroAsFormats;
    int csvBlankEmptyMarkers;
    int csvFigureDecimals;  // n+1 (1-16), 0 not given
    int csvPercentDecimals; // n+1, 0 not given
    int csvOtherDecimals;   // n+1, 0 not given
    int csvWork;

    // Set by the control step.
    int cardColumns; // 10-99, default 80
    int maxIdfRecords;
    int maxRecords;
    int reportLinesPerPage;
    int reportSpl;
    int newWriteFile; // 1 unless ADDWRT
    int noDisplay;
    int noReport;
    int noWrite;
    int punchNew[PunchFileCount]; // 1 create anew, 0 "(ADD)"
    int noTables;
    int noListing;
    int crossReference;
    int interactiveEdit;
    int index;
    int bra;
    int brp;
    int addTab;
    int stripReport;
    int terse;
    int noListSummary;
    int noLoop;
    int noPrintItf;
    int icList;
    int markerSeparator; // 0-4, default 1
    int markerSeparatorOn;
    int csvData;
    int binaryData;
    int undefined;
    int fixedRead;
    short idfCount;
    short currentIdf;
    short dataCountA; // negative: list data of that many rows
    short dataCountB;
    short csvReadWork[2];
    int listPage;
    char icValue[100];  // blank-padded
    char runDate[10];   // yyyy:mm:dd, no terminator
    char runTime[8];    // hh:mm:ss, no terminator

    // The files of the run.
    char dataFilesA[DataFileSlots][DataNameSize];
    char dataFilesB[DataFileSlots][DataNameSize];
    char dataFileC[DataNameSize];
    char dataFileD[DataNameSize];
    int* listRowsA; // list data: row offsets ended by a negative entry
    int* listRowsB;
    char* listTextA; // list data: the list file's text
    char* listTextB;
    int listStartA; // 1 when row 0 is the header DATAFILE
    int listStartB;
    char punchFiles[PunchFileCount][SetupNameWidth]; // blank-padded
    char idfNames[IdfNameSlots][SetupNameWidth];     // blank-padded
    char itfName[SetupNameWidth];                    // blank-padded
    char outputBase[261];
    char carriageControl[8]; // blank-padded

    // What the control stage found of the script.
    short firstSectionKind; // FirstSectionKind
    int noRead;             // "(NOREAD)" after STARTDATA

    // Above 0 a hosting program keeps the run-steps box away.
    int noRunStepsBox;
};
