// The environment exports: adding, renaming and deleting environments at the
// login server. None is built yet; the environments a fetched application
// brings are read through the application exports (applications.cpp).
