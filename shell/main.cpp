// Program entry: the start-up order lives in startup.cpp.
int fe_Main(int argc, char** argv);

int main(int argc, char** argv) { return fe_Main(argc, argv); }
