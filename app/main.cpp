// The program's entry point.
#include "app/CTransferApp.h"

wxIMPLEMENT_APP(CTransferApp);
