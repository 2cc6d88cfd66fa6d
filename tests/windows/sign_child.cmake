# Signs a copy of the test child with a code-signing certificate under a test root made here:
#   cmake -DOPENSSL=… -DOSSLSIGNCODE=… -DINPUT=<child.exe> -DOUT=<folder> -P sign_child.cmake
# Leaves in OUT: signed_child.exe, root.der (to be trusted by the test), leaf.der (the signer).
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE error)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${ARGN}: ${error}")
  endif()
endfunction()

file(WRITE ${OUT}/root.cnf "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n")
file(WRITE ${OUT}/leaf.cnf "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n")
run(${OPENSSL} req -x509 -newkey rsa:2048 -nodes -keyout ${OUT}/root.key -out ${OUT}/root.pem -days 3650
    -subj "/CN=Kelvo Test Root" -addext "basicConstraints=critical,CA:TRUE"
    -addext "keyUsage=critical,keyCertSign,cRLSign")
run(${OPENSSL} req -newkey rsa:2048 -nodes -keyout ${OUT}/leaf.key -out ${OUT}/leaf.csr
    -subj "/CN=Kelvo VPN Test/O=Kelvo Test")
run(${OPENSSL} x509 -req -in ${OUT}/leaf.csr -CA ${OUT}/root.pem -CAkey ${OUT}/root.key -CAcreateserial
    -out ${OUT}/leaf.pem -days 3650 -extfile ${OUT}/leaf.cnf)
run(${OPENSSL} x509 -in ${OUT}/root.pem -outform DER -out ${OUT}/root.der)
run(${OPENSSL} x509 -in ${OUT}/leaf.pem -outform DER -out ${OUT}/leaf.der)
file(REMOVE ${OUT}/signed_child.exe)
run(${OSSLSIGNCODE} sign -certs ${OUT}/leaf.pem -key ${OUT}/leaf.key -h sha256 -n "Kelvo test child"
    -in ${INPUT} -out ${OUT}/signed_child.exe)
