// Resource identifiers of the dialog application.
#ifndef QRSCAN_APP_RES_RESOURCE_H
#define QRSCAN_APP_RES_RESOURCE_H

#define IDD_QRSCAN_DIALOG 102
#define IDR_MAINFRAME 128
#define IDC_EDIT_RESULT 1000
#define IDC_BUTTON_LOAD 1001

#endif  // QRSCAN_APP_RES_RESOURCE_H
