// Telephone operations that this build does not carry yet: each answers as
// a feature that is not present (-1, or nothing done), so that data entry
// goes on without telephone work.  A real operation takes the place of its
// seam here.
#include "telephone/TelephoneOperations.h"

int InterviewNext(HWND, DataWindowRecord*) {
    return -1;
}

INT_PTR CALLBACK DialogFail(HWND, UINT, WPARAM, LPARAM) {
    return FALSE;
}
INT_PTR CALLBACK DialogAppointment(HWND, UINT, WPARAM, LPARAM) {
    return FALSE;
}

void PhoneNumbersCollect(HWND, DataWindowRecord*) {}
int DialNumber(HWND, DataWindowRecord*) {
    return -1;
}
