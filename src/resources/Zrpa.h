// Ids of the program's resources: icons, bitmaps, dialogs, controls, menus
// and commands.  The resource script and the C++ sources both include this
// header; each area keeps its own block so that ids are never reused.
#pragma once

// ---- Icons and bitmaps -------------------------------------------------
#define IDI_PROJECT 128 // project window of editions 10-12, picture and splash windows
#define IDI_REPORTS 129 // project and splash window of edition 21
#define IDI_DATA 130    // data window; splash window of editions 31 and 32
#define IDI_TABLES 131  // tables window
#define IDI_SPARE 153   // loaded and released at start-up only

// ---- Controls shared by many dialogs -------------------------------------
#define IDD_HELPBUTTON 21 // every "&Help" button

// ---- Please-wait box (REBUILDBOX) ----------------------------------------
#define IDD_REBUILDHEAD 124 // headline, replaced by the opener
#define IDD_REBUILDSTEP 135 // current step, written by the opener

// ---- Station number box (STATIONBOX) -------------------------------------
#define IDD_STATION 1071
#define IDD_STATIONTEXT1 1072
#define IDD_STATIONTEXT2 1073
#define IDD_STATIONTEXT3 1074
#define IDD_STATIONLABEL 1075

// ---- Data copy and convert (DATACONVERTBOX) -------------------------------
#define IDDX_CONVINPUT 2101   // "&Input data file name"
#define IDDX_FILENAMEIN 2102  // the chosen input file, shortened
#define IDDX_FILETYPEIN 2103  // input type list
#define IDDX_COLUMNS 2104     // input columns
#define IDDX_PADDING 2105     // bytes skipped after each input record
#define IDDX_BLANKS 2106      // "Blank lines OK"
#define IDDX_MULTI 2107       // "Multi per input"
#define IDDX_FILETYPEOUT 2108 // output type list
#define IDDX_COLUMNSOUT 2109  // output columns
#define IDDX_CONVOUTPUT 2110  // "&Output data file name"
#define IDDX_FILENAMEOUT 2111 // the output file written last
#define IDDX_DATALOOK 2112    // preview of the input records
#define IDDX_HELP IDD_HELPBUTTON

// ---- User number box (USERBOX) -------------------------------------------
#define IDD_USER 1076     // the user number (also the user combo of the appointment box)
#define IDD_USERLIST 1150 // listed users, "number<blank><tab>name"
#define IDD_USERNAME 1151 // the user's name

// ---- Options commands of the application core ----------------------------
#define IDM_OPEDIT 133
#define IDM_OPVIEW 367
#define IDM_OPCSV 315
#define IDM_OPBRISEL 325
#define IDD_OPDIREC 1098
#define IDM_OPPRS 503

// ---- Data window commands (keys of ACCELINPUT) ---------------------------
#define IDM_EXIT 102
#define IDM_ABANDONSERIAL 131
#define IDM_EMPTY 132
#define IDM_ADDSERIAL 142
#define IDM_MOVEDOWN 143
#define IDM_MOVEUP 144
#define IDM_DOWNLIST 155
#define IDM_UPLIST 156
#define IDM_SERIALFIND 161
#define IDM_SERIALFIRST 162
#define IDM_SERIALLAST 163
#define IDM_VIEWOPTIONS 165
#define IDM_MOVELAST 169
#define IDM_PAGEDOWN 173
#define IDM_PAGEUP 174
#define IDM_HOME 175
#define IDM_END 178
#define IDM_HELP 181
#define IDM_MOVEFIRST 271
#define IDM_VIEWSERIAL 294
#define IDM_SELECTALL 299
#define IDM_SAVESERIAL 357

// ---- Data window start-up chain ------------------------------------------
#define IDME_ANOTHERSERIAL 2007
#define IDME_STARTUP 2008
#define IDME_NEXTDO 2003
#define IDME_STARTUP2 2011
#define IDME_TESTCAI 2013
#define IDME_ADDCAI 2014
#define IDM_TESTPAPER 139 // paper input test of the project window's editions
#define IDM_OPENFILE 140  // data entry from the project window

// ---- View window (ZRVMENU, ZRVDMENU, toolbar) -----------------------------
// Menu commands and toolbar buttons; the toolbar buttons' tooltips are the
// string resources with the button's id.
#define IDM_VCOPYSPSS 109
#define IDM_STYLES 110
#define IDR_VEXIT 111
#define IDR_VCOPYTEXT 112
#define IDR_VDISCARD 113
#define IDR_VPRESERVE 217
#define IDR_VCOPYSPREAD 220
#define IDR_VCOPYSPSS 221
#define IDR_VEDIT 222
#define IDR_VPRINT 223
#define IDR_VFONT 224
#define IDM_VEXIT 1001
#define IDM_VPRESALL 1002
#define IDM_VPRESERVE 1003
#define IDM_VPRINT 1004
#define IDM_VFONT 1005
#define IDM_VEDIT 1006
#define IDM_VVIEW 1007
#define IDM_VCOPYTEXT 1008
#define IDM_VCOPYSPREAD 1009
#define IDM_VSETUP 1104 // deferred set-up of a new view window
#define IDM_VTITLE 1105 // the greyed "TAVIR View window" bar item
#define IDR_TAVVIEW 3039 // toolbar bitmap, 11 images of 18 x 16

// ---- Table run: progress window (RUNVQBOX) and run steps (RCPBOX) ---------
#define IDD_RUNSTATUS 275        // status text of the progress window
#define IDD_RUNSCRIPTPATH 20116  // script path of a hosted engine's window
#define IDD_RCPCOMPILE 31
#define IDD_RCPEXECUTE 32
#define IDD_RCPPRINT 33
#define IDD_RCPEXPORT 34
#define IDD_RCPINTPRT 109
#define IDD_RCPINFO 111
#define IDD_RCPSPREADSHEET 1003
#define IDD_RCPINFOLINES 1015
// ---- Entry reference check (SCANBOX, PROGRESSBOX) ----------------------------
#define IDD_SCANLIST 1170     // one line per fault: entry, tab, referenced entry
#define IDD_SCANTEXT 1171     // the selected fault's text
#define IDD_PROGRESSHEAD 1172 // what is being checked
#define IDD_PROGRESSBAR 1173
#define IDD_PROGRESSTEXT 1174 // the entry being checked

// ---- Print style dialogs (StyleBox and its five sub-dialogs) and ABORTDLG --
// StyleBox
#define IDD_PSPRINTER 31
#define IDD_PSDEVICE 32
#define IDD_PSPORT 33
#define IDD_PSORIENT 34
#define IDD_PSWIDTH 35
#define IDD_PSHEIGHT 36
#define IDD_PSMARGINS 41
#define IDD_PSBORDERTEXT 57
#define IDD_PSFONT 71
#define IDD_PSFACE 72
#define IDD_PSSIZE 73
#define IDD_PSCHARS 74
#define IDD_PSLINES 75
#define IDD_PSOPEN 76
#define IDD_PSSAVE 77
#define IDD_PSUNDERLINE 81
#define IDD_PSLOGO 91
#define IDD_PSCHARSPACE 201
#define IDD_PSLINESPACE 202
#define IDD_PSLOGONAME 203
#define IDD_PSHELP 207
#define IDD_PSEXTRA 210
#define IDD_PSSPACING 301
// StyleBoxMargin
#define IDD_PMLEFT 42
#define IDD_PMRIGHT 43
#define IDD_PMTOP 44
#define IDD_PMBOTTOM 45
#define IDD_PMBORDER 51
#define IDD_PMBLEFT 52
#define IDD_PMBRIGHT 53
#define IDD_PMBTOP 54
#define IDD_PMBBOTTOM 55
#define IDD_PMBWIDTH 56
#define IDD_PMROUNDED 58
#define IDD_PMRWIDTH 59
#define IDD_PMRHEIGHT 60
// StyleBoxUnder
#define IDD_PUUNDERLINE 82
#define IDD_PUBOLD 83
#define IDD_PUITALIC 84
#define IDD_PUDASH 85
// StyleBoxLogo
#define IDD_PLFILE 92
#define IDD_PLNAME 93
#define IDD_PLPRINT 94
#define IDD_PLBROWSE 95
#define IDD_PLLEFT 96
#define IDD_PLTOP 97
#define IDD_PLWIDTH 98
#define IDD_PLHEIGHT 99
#define IDD_PLVIEW 100
// StyleBoxExtra (the line spacing box is IDD_PSLINESPACE)
#define IDD_PXDELETE 209
#define IDD_PXSELECTED 212
#define IDD_PXLEFT 213
#define IDD_PXCENTRE 214
#define IDD_PXRIGHT 215
#define IDD_PXFONT3 252
#define IDD_PXFONT1 253
#define IDD_PXSTART 254
#define IDD_PXFONT4 255
#define IDD_PXFONT5 256
#define IDD_PXFONT6 257
#define IDD_PXFONT7 258
#define IDD_PXFONT8 259
#define IDD_PXFONT9 260
#define IDD_PXFONT10 261
#define IDD_PXFONT2 262
#define IDD_PXEND 263
#define IDD_PXBEGIN 264
#define IDD_PXFINISH 265
#define IDD_PXCHOOSE 266
#define IDD_PXFACE 267
#define IDD_PXSIZE 268
// ABORTDLG
#define IDD_ABORTFILE 901
#define IDD_ABORTPAGE 902

// VQASKPPBOX: the preprocessor's operator question
#define IDDE_VQPPASKNAME 7001
#define IDDE_VQPPASKVALUE 7002
#define IDDE_VQASKPPHELP 7003
#define IDDE_VQPPASKLIST 7004
#define IDDE_VQPPASKLIST2 7005
#define IDDE_VQPPASKTYPE 7006
// ---- Data window controls, input toolbar and view/verify dialogs -----------
// Child controls of the data window.
#define IDDE_RESPEDIT 3001    // one-line answer edit
#define IDDE_NAMELIST 3002    // entries list (owner-drawn)
#define IDDE_RESPLIST 3003    // response list (owner-drawn, multiple selection)
#define IDDE_EMPTY 3004       // "None"
#define IDDE_MOVEUP 3005      // "Up"
#define IDDE_MOVEDOWN 3006    // "Down"
#define IDDE_NUMBERCLEAR 3008 // number pad "Clear"
#define IDDE_NUMBERDOT 3009   // number pad "."
#define IDDE_NUMBER0 3010     // number pad "0"; "1" to "9" follow at 3011-3019
#define IDDE_NUMBER9 3019
#define IDDE_QUESTION 3020  // question text
#define IDDE_PUNCHER 3021   // puncher line
#define IDDE_PAGEUP 3022    // "Pg Up"
#define IDDE_PAGEDOWN 3023  // "Pg Dn"
#define IDDE_HOME 3024      // "Home"
#define IDDE_END 3025       // "End"
#define IDDE_MULTIFLAG 3026 // "Multi" pane
#define IDDE_MOVELAST 3027  // "Next"
#define IDDE_RESPVERB 3028  // verbatim answer edit
#define IDDE_HISTORY 3032   // history of input
#define IDDE_DATETIME 3033  // date or time picker of the current entry
#define IDDE_MAINHANGUP 3037 // "Hang up"
#define IDDE_MAINREDIAL 3038 // "Redial"
// The input toolbar (control id and bitmap resource 121, 20 images of 18 x
// 16) and its buttons; each button's tooltip is the string of its id.
#define IDC_DATATOOLBAR 121
#define IDR_TAVDATA 121
#define IDR_VIEWOPTIONS 40008
#define IDR_HELPMENU 40020
#define IDR_UPLIST 40041
#define IDR_DOWNLIST 40042
#define IDR_ADDSERIAL 40043
#define IDR_VERIFYSERIAL 40044
#define IDR_UPDATESERIAL 40045
#define IDR_MOVEUP 40046
#define IDR_MOVEDOWN 40047
#define IDR_MOVELAST 40048
#define IDR_SAVESERIAL 40049
#define IDR_ABANDONSERIAL 40050
#define IDR_HELPINPUT 40051
// DATAVIEWBOX: view options for data.
#define IDDV_FILTERS 1063
#define IDDV_VARIABLES 1062
#define IDDV_ENTRYLIST 1060
#define IDDV_QUESTIONFONT 1066
#define IDDV_RESPONSEFONT 1067
#define IDDV_INFOFONT 1065
#define IDDV_ENTRYNAME 1068
#define IDDV_TOOLBAR 1069
#define IDDV_MENU 1070
#define IDDV_BUTTONS 1072
#define IDDV_NONEFORALL 1077
#define IDDV_ASSUMENONE 1078
#define IDDV_HOLD 1079
#define IDDV_DIALSTATUS 1080
#define IDDV_INVALID 1093
#define IDDV_HISTORY 1094
#define IDDV_STARTENTRY 1134
// DATADIFFERBOX and DATAVERIFYBOX: verification differences.
#define IDDV_TITLE 124        // the entry's title in both boxes
#define IDDV_BOTHCORRECT 221  // "&Both are all correct"
#define IDDV_NEWANSWER 357    // DATADIFFERBOX: the new answer
#define IDDV_NEWCORRECT 1048  // "&New response correct"
#define IDDV_OLDCORRECT 1049  // "&Old response correct"
#define IDDV_OLDANSWER 1050   // DATADIFFERBOX: the old answer
#define IDDV_NEWALL 1281      // "&New is all correct"
#define IDDV_NEWEDIT 1283     // "New response"
#define IDDV_OLDEDIT 1285     // "Old response"
#define IDDV_OLDEXCERPT 1370  // difference excerpt, old
#define IDDV_NEWEXCERPT 1371  // difference excerpt, new
#define IDDV_OLDALL 1372      // "&Old is all correct"
#define IDDV_HIGHLIGHT 1375   // "&Highlight differences"

// ---- Data window job dialogs: serials, lists, suspended input -------------
// DATANEXTBOX
#define IDD_NEXTSERIAL 350
#define IDD_NEXTVERIFY 273
#define IDD_NEXTUPDATE 1024
#define IDD_NEXTLOOK 274
// DATACHANGEBOX
#define IDD_CHANGEOLD 1026
#define IDD_CHANGENEW 220
// DATANEWSERIAL
#define IDD_NEWSERIAL 1400
#define IDD_NEWPHONE 1401
#define IDD_NEWDIAL 1402
#define IDD_NEWHANGUP 1403
#define IDD_NEWAPPOINT 1404
// DATAFILTERBOX
#define IDD_FILTERCONDITION 156
#define IDD_FILTERDEFINE 141
#define IDD_FILTERREADABLE 124
#define IDD_FILTERCOUNT 1027
#define IDD_FILTERCLOSE 355
#define IDD_FILTERPRODUCE 1024
#define IDD_FILTERREPLACE 220
#define IDD_FILTERADD 271
#define IDD_FILTERTAKEOFF 273
// DATAABORTBOX
#define IDD_ABORTHISTORY 1094
#define IDD_ABORTQUOTAS 1257
#define IDD_ABORTRETURN 1129
#define IDD_ABORTLATER 1130
#define IDD_ABORTTERMINATE 1131
#define IDD_ABORTDISCARD 1132
#define IDD_RETRIEVEDLIST 1252 // the current record's answers (also in the dial and end boxes)
// DATAAPPLISTBOX
#define IDD_APPOINTLIST 299
// LISTBOX: the select-entry box
#define IDD_WHAT 22
#define IDD_MENULIST 25
#define IDD_TEXT 124

// ---- Diallers: TAPI dialling, the dialler link -------------------------------
#define IDD_FAILURE 23            // the dialling box's failure command (hang-up by the link)
#define IDD_CLOSE 355             // "&Close" of the boxes that have one
#define IDD_PDS 1133              // the start box's "&PDS..." button
#define IDD_LINES 1378            // DATALINESSHOW: the lines tried
#define IDD_NUMLINES 1379         // DATALINESSHOW: "n lines checked"
#define IDM_WAITINGFORRUVANE 1501 // start box: the Ready reply is late
#define IDM_READYDONERUVANE 1502  // start box: a call to take has come
#define IDM_BADNUMBERRUVANE 1503  // dialling box: the number is faulty
#define IDM_FAILEDDIALRUVANE 1504 // dialling box: the call failed
#define IDDE_HANGUPON 3036        // dialling box: a call is placed, "&Hangup" may be used

// ---- Project window and its select entries worksheet ----
#define IDD_REFDIRECT 1276
#define IDD_REFENTRY 1278
#define IDD_QUESTION 1193
#define IDD_GRID 1195
#define IDD_FILTER 141
#define IDD_VARIABLE 142
#define IDD_RANDOM 1101
#define IDD_SINGLE 223
#define IDD_MULTI 338
#define IDD_WEIGHT 301
#define IDD_INTEGER 227
#define IDD_CHARACTER 228
#define IDD_VERBATIM 230
#define IDD_TEXT 124
#define IDD_DATE 231
#define IDD_TIME 232
#define IDD_SEARCHENTRY 1269
#define IDD_SEARCHRESP 1270
#define IDD_SEARCHOTHER 1271
#define IDD_SEARCHTEXT 1272
#define IDD_BEG 1294
#define IDD_CONTAIN 1295
#define IDD_END 1296
#define IDD_SELREPLACE 1273
#define IDD_SELADD 1274
#define IDD_SELMINUS 1275

// QUOTAVIEWBOX: the quota file view, its controls and its ten list images
#define IDQV_FILENAME 1114
#define IDQV_STATUS 1026
#define IDQV_LIST 299
#define IDQV_REFRESH 1121
#define IDQV_CLOSE IDD_CLOSE
#define IDQV_TIMER 302
#define IDI_QUOTA_BELOW25 122
#define IDI_QUOTA_BELOW50 136
#define IDI_QUOTA_BELOW75 137
#define IDI_QUOTA_ABOVE75 138
#define IDI_QUOTA_MAYFILL 123
#define IDI_QUOTA_FULL 124
#define IDI_QUOTA_NOTARGET 126
#define IDI_QUOTA_OFF 125
#define IDI_QUOTA_ACCEPTALL 139
#define IDI_QUOTA_INELIGIBLE 140

// ---- Start box: images of the appointment list, 0 to 6 in this order ----
#define IDI_APPOINT_NONE 135
#define IDI_APPOINT_MINE 147
#define IDI_APPOINT_ANY 151
#define IDI_APPOINT_NAMED 150
#define IDI_APPOINT_MINE_LATER 148
#define IDI_APPOINT_ANY_LATER 149
#define IDI_APPOINT_NAMED_LATER 152

// ---- Calls: the end box, the appointment, call history and partial boxes ----
// DATAENDBOX
#define IDDE_ENDANSWERS 1252 // the record's answers so far
#define IDDE_ENDSTATUS 1386  // the end status
#define IDDE_ENDQUOTA 1387   // the quota cell that turned the record away
#define IDDE_ENDSAVE 1388    // "&Save questionnaire"
#define IDDE_ENDRETURN 1389  // "&Return to questionnaire"
#define IDDE_ENDFINISH 1390  // "&Finish off questionnaire" (dialler link only)
#define IDDE_ENDHELP 1391
// DATAAPPOINTBOX
#define IDDA_SOON 1300
#define IDDA_LATER 1311
#define IDDA_TOMORROW 1312
#define IDDA_TODAY 1296
#define IDDA_PREVIOUS 1298
#define IDDA_NEXTDAY 318
#define IDDA_NIGHT 1308
#define IDDA_MORNING 1301
#define IDDA_AFTERNOON 1306
#define IDDA_EVENING 1307
#define IDDA_HOURUP 1299
#define IDDA_HOURDOWN 1154
#define IDDA_MIN15UP 1313
#define IDDA_MIN15DOWN 1314
#define IDDA_MIN5UP 1309
#define IDDA_MIN5DOWN 1310
#define IDD_DATE 231
#define IDD_TIME 232
#define IDD_HOWLATE 1334
#define IDDA_HOWLATESPIN 1346
#define IDDA_UNITMINUTES 1331
#define IDDA_UNITHOURS 1332
#define IDDA_UNITDAYS 1333
#define IDDA_WHEN 1325
#define IDDA_UNTIL 1326
#define IDD_PRIORITY 1317
#define IDDA_ANYUSER 1335
#define IDDA_ME 1336
#define IDDA_SOMEONE 1337
#define IDDA_TRIES 1322      // "n tries altogether"
#define IDDA_TRIESTODAY 1323 // "n tries today"
#define IDDA_COMPLETED 1324  // "n% completed" (also in the history box)
#define IDDA_HISTORY 1094
#define IDD_SHORT 1319
#define IDD_LONG 1318
#define IDDA_HELP 1392
#define IDDE_REFRESHDATE 3033   // refresh the texts, moving a past time on
#define IDDE_REFRESHDATENO 3034 // refresh the texts only
// DATAHISTORYBOX (also IDDA_COMPLETED, IDD_SHORT, IDD_LONG)
#define IDDH_LIST 299
// DATAPARTIALBOX
#define IDDP_PATH 1114
#define IDDP_COUNT 1115
#define IDDP_LOCKED 1117
#define IDDP_WASTED 1119
#define IDDP_LIST 1393
#define IDDP_REFRESH 1394
#define IDDP_HELP 1395

// ---- Interview flow: the start boxes, the dialling, failure and number boxes ----
// DATASTARTBOX and DATASTARTBOXS
#define IDD_SERIAL 350
#define IDD_ISSUE 1118
#define IDD_GETSERIAL 1128
#define IDD_ADDSERIAL 1290
#define IDD_PARTIAL 1130
#define IDD_SAMPLE 1131
#define IDD_TEST 1211
#define IDD_OPTIONS 225
#define IDD_REFRESH 1121
#define IDD_NOREFRESH 1367
#define IDD_QUOTASVIEW 1257
#define IDD_QUOTAFILE 1250
#define IDD_SAMPLEFILE 1115
#define IDD_APPLIST 1345
#define IDD_AHEAD 1352
#define IDD_APPCOUNTS 1354
#define IDD_LISTANY 1355
#define IDD_LISTOTHER 1357
#define IDD_APPDETAILS 1132
#define IDD_POINTSEL1 1238
#define IDD_POINTSEL2 1240
#define IDD_POINTSEL3 1244
#define IDD_POINTSEL4 1247
#define IDD_POINTTODO1 1239
#define IDD_POINTTODO2 1242
#define IDD_POINTTODO3 1245
#define IDD_POINTTODO4 1248
#define IDD_POINTCURR1 1241
#define IDD_POINTCURR2 1243
#define IDD_POINTCURR3 1246
#define IDD_POINTCURR4 1249
#define IDD_STOTAL 1251
#define IDD_SFRESH 1252
#define IDD_SREMAI 1253
// DATADIALBOX (also IDD_SHORT, IDD_FAILURE, IDD_RETRIEVEDLIST)
#define IDD_DIAL 1258
#define IDD_DIALWAIT 1259
#define IDD_DROP 1261
#define IDD_NOT 332
#define IDD_SUCCESS 22
#define IDD_HISTORY 1094
#define IDD_LASTCALL 1353
#define IDD_NUMCALLS 1354
#define IDD_SOFARLIST 1252
// DATAFAILBOX (also IDD_SAMPLE "&Leave as sample", IDD_FAILURE "&Dead (no)", IDD_HISTORY)
#define IDD_FAILQUESTION 1398
#define IDD_APPOINT 1253
#define IDD_FAILLABEL 1399
#define IDD_FAILLIST 1254
#define IDD_NUMCALLSBEFORE 40047
// DATADIALNUMBER (also IDD_DROP)
#define IDC_BUTTONDIAL1 1405
#define IDC_BUTTONDIAL2 1406
#define IDC_BUTTONDIAL3 1407
#define IDC_BUTTONDIAL4 1411
#define IDC_BUTTONDIAL5 1413
#define IDC_EDITTELNUM1 1408
#define IDC_EDITTELNUM2 1409
#define IDC_EDITTELNUM3 1410
#define IDC_EDITTELNUM4 1412
#define IDC_EDITTELNUM5 1414

// ---- Project window dialogs -----------------------------------------------
// TAVOPENBOX
#define IDD_LIST 299
#define IDD_TIDYDUPS 1058
#define IDD_TIDYDEAD 1059
#define IDD_TIDYALL 1060
// QUESTPBOX (also IDD_TEXT)
#define IDD_QUEPR 139
#define IDD_QUEPD 123
#define IDD_QUEPT 125
#define IDD_QUEPC 126
#define IDD_DATA 248
#define IDD_QUEPB 128
#define IDD_QUEPU 131
#define IDD_QUEPF 136
#define IDD_QUEPP 138
// REPORTBOX (also IDD_DATA)
#define IDD_REPE 293
#define IDD_REPSE 250
#define IDD_REPSET 317
#define IDD_REPUN 292
#define IDD_REPED 316
#define IDD_REPF 291
#define IDD_REPH 290
#define IDD_MISSING 294
#define IDD_DATANAME 1043
// RUNFAILBOX (also IDD_CLOSE)
#define IDD_WHEREFAILED 1365
#define IDD_RUNNAME 1255
#define IDD_VIEWLOG 1053
#define IDD_VIEWRPT 1057
// Counters of the interviewer's start box filled by the sample choice
#define IDDS_SAMPLETOTAL 1251 // "Total": samples matching the sample point selections
#define IDDS_SAMPLEFRESH 1252 // "Fresh": matching open samples never called
#define IDDS_SAMPLELEFT 1253  // "Left": matching open samples
// Data window commands beyond its keys
#define IDM_UPDATESERIAL 152
#define IDM_VERIFYSERIAL 154
#define IDM_DELREST 147
#define IDM_DELALL 148
#define IDM_DELRECORD 149
#define IDM_CHANGE 166
#define IDM_ADDCAPI 311
#define IDM_ADDTEL 312
#define IDM_TESTCAPI 265
#define IDM_TESTTEL 310
#define IDM_DATASCAN 2000
#define IDME_ABANDONQUICKLY 2012
#define IDM_PDVS 116           // view a single entry
#define IDM_OPSTYL 134         // print styles
#define IDM_LISTWHOLE 167      // the whole file as the list
#define IDM_MAKELIST 159       // a new list by a condition
#define IDM_OFFLIST 157        // take the record off the list
#define IDM_OUTPUTLIST 168     // the listed records to another file
#define IDM_DELETELIST 158     // delete the listed records
#define IDM_HELPINPUT 164      // help on this window
#define IDM_PDVA 176           // view all entries
#define IDM_PDVL 177           // list of entries
#define IDM_PDVG 179           // the global project settings
#define IDM_CSVIN 185          // update from a CSV file
#define IDM_HELPMENU 198       // help contents
#define IDM_CSVOUT 258         // export a portable CSV file
#define IDM_SAMPBUILD 268      // build the sample index
#define IDM_STARTUPDIR 284     // projects folder (data-input editions)
#define IDM_VIEWSERIALALL 296  // list every record
#define IDM_VIEWSERIALLIST 298 // list the listed records
#define IDM_DTVSM 345          // missing serial numbers
#define IDM_DTVSL 358          // list serial numbers
#define IDM_DATAS 364          // sort and compact
#define IDM_DATAC 365          // clean, sort and compact
#define IDM_DATAI 108          // insert from another file
#define IDM_ABOUT 111          // about this version
#define IDDE_PICTURE 3035      // picture pane of a display entry
// INTPRTBOX: the interactive print dialog of a table run
#define IDD_HELP 21
#define IDD_PAGE 1006
#define IDD_TABLE 1007
#define IDD_SKIP 1008

// ---- Operator prompts of a table run: EDITBBOX, EDITIBOX, EDITWBOX, EDITYBOX -----
// (the prompt text is IDD_WHAT, 22; Yes and No are IDYES and IDNO)
#define IDD_EDITBTXT 23     // the text reply (EDITBBOX)
#define IDD_EDITVALUE 1011  // the value (EDITIBOX, EDITWBOX)
#define IDD_EDITUNDEF 1012  // "&Undefined"

// ---- Export data box (EXPDATABOX) and DTV file usage box (EXPDTVBOX) ------
// Type buttons of EXPDATABOX, one group.
#define IDDE_FIXED80 134  // type 1
#define IDDE_FIXED 117    // type 2
#define IDDE_CSVHEAD 128  // type 3 version 2
#define IDDE_CSV 140      // type 3 version 1
#define IDDE_SPSS4 132    // type 4 version 4
#define IDDE_SPSS3 138    // type 4 version 3
#define IDDE_SPSS2 131    // type 4 version 2
#define IDDE_SPSS1 136    // type 4 version 1
#define IDDE_SAS2 130     // type 5 version 2
#define IDDE_SAS1 137     // type 5 version 1
#define IDDE_QUANTUM 129  // type 6
#define IDDE_BALWENT 133  // type 9
#define IDDE_TAVIR 139    // type 10
#define IDDE_SSS10 119    // type 11 version 1
#define IDDE_SSS11 120    // type 11 version 2
#define IDDE_XML11 121    // type 11 version 3
#define IDDE_XML12 122    // type 11 version 4
#define IDDE_XML20 124    // type 11 version 5
#define IDDE_TSXE 123     // type 12
// Options of EXPDATABOX.
#define IDDE_DTV 113       // "&Entry select (DTV) ..."
#define IDDE_SPREAD 1001   // "&Spreadfield for multi-coded"
#define IDDE_ONECOLUMN 1000 // "&One column for multi-coded"
#define IDDE_MAXSIZES 135  // "&Max sizes for numbers"
#define IDDE_LOWERCASE 1165 // "&Lower case names"
// EXPDTVBOX.
#define IDDV_ORDER 115     // "&Use for entry order and sizes"
#define IDDV_LOCATIONS 116 // "&Use for entry &locations, order and sizes"
#define IDDV_MAKE 118      // "&Make a DTV file..."
#define IDDV_SELECT 120    // "&Select DTV file..."
#define IDDV_PATH 121      // the DTV path, read only
