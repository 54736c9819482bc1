// The Windows programs' version, for their version blocks and the installer.
#define TROVANE_VERSION_NUMBER 0, 5, 2, 10
#define TROVANE_VERSION_TEXT "0.5.2+10"
