# cmake -DINSTALL_DIR=<folder> -DSNDFILE=<library> -P write_install_folder.cmake
file(MAKE_DIRECTORY "${INSTALL_DIR}/Resources" "${INSTALL_DIR}/Presets/Factory")
file(CREATE_LINK "${SNDFILE}" "${INSTALL_DIR}/Resources/libsndfile.so.1" SYMBOLIC)
file(WRITE "${INSTALL_DIR}/TolvenariumKS.reg.new"
  "; Tolvenarium KS machine settings, written by the installation\n"
  "\n"
  "[SOFTWARE\\Orvelhampton\\Tolvenarium KS]\n"
  "\"InstallDir\"=\"./\"\n"
  "\"Latency\"=\"512\"\n"
  "\"Runs\"=\"0\"\n")
file(RENAME "${INSTALL_DIR}/TolvenariumKS.reg.new" "${INSTALL_DIR}/TolvenariumKS.reg")
