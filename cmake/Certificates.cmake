# SPDX-License-Identifier: GPL-2.0-or-later
# Makes, at configure time, a private CA and the certificates signed by it: one for the local
# stand-in service (127.0.0.1 and localhost) and the bad ones the HTTPS tests need. The keys stay
# in the build folder and are never committed. The CA may only vouch for the stand-in's own names
# (a critical name constraint), so its key, if it leaks, forges no other site.
find_program(OPENSSL_EXECUTABLE openssl REQUIRED)
set(TANDRIL_CERT_DIR "${CMAKE_BINARY_DIR}/certs")
file(MAKE_DIRECTORY "${TANDRIL_CERT_DIR}")

function(_tandril_openssl)
    execute_process(COMMAND ${OPENSSL_EXECUTABLE} ${ARGN}
        WORKING_DIRECTORY "${TANDRIL_CERT_DIR}"
        RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "openssl ${ARGN} failed: ${err}")
    endif()
endfunction()

# _tandril_leaf(<name> <ca> <subjectAltName> <days> [startdate enddate])
function(_tandril_leaf name ca san days)
    _tandril_openssl(req -new -newkey rsa:2048 -nodes -keyout ${name}.key -out ${name}.csr
        -subj "/CN=${name}")
    file(WRITE "${TANDRIL_CERT_DIR}/${name}.ext"
        "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\n"
        "extendedKeyUsage=serverAuth\nsubjectAltName=${san}\n")
    if(ARGC GREATER 4)
        # A certificate whose validity ended long ago, made with the 'ca' command which takes dates.
        file(WRITE "${TANDRIL_CERT_DIR}/index.txt" "")
        file(WRITE "${TANDRIL_CERT_DIR}/${ca}.cnf"
            "[ca]\ndefault_ca=tca\n[tca]\ndatabase=index.txt\nnew_certs_dir=.\nserial=serial.txt\n"
            "default_md=sha256\npolicy=pol\ncopy_extensions=none\nunique_subject=no\n"
            "[pol]\ncommonName=supplied\n")
        file(WRITE "${TANDRIL_CERT_DIR}/serial.txt" "1000\n")
        _tandril_openssl(ca -batch -config ${ca}.cnf -cert ${ca}.pem -keyfile ${ca}.key
            -in ${name}.csr -out ${name}.pem -startdate ${ARGV4} -enddate ${ARGV5}
            -extfile ${name}.ext -notext)
    else()
        _tandril_openssl(x509 -req -in ${name}.csr -CA ${ca}.pem -CAkey ${ca}.key
            -CAcreateserial -out ${name}.pem -days ${days} -sha256 -extfile ${name}.ext)
    endif()
endfunction()

if(NOT EXISTS "${TANDRIL_CERT_DIR}/outside.pem")
    message(STATUS "Making the private CA and certificates in ${TANDRIL_CERT_DIR}")
    # In a file: the constraint's ";" would split a CMake argument. The names are the stand-in's,
    # the same as in the CA tandril-server makes for itself at run time.
    file(WRITE "${TANDRIL_CERT_DIR}/ca-req.cnf"
        "[req]\ndistinguished_name=dn\nx509_extensions=v3_ca\nprompt=no\n"
        "[dn]\nCN=Tandril local CA\n"
        "[v3_ca]\nbasicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n"
        "subjectKeyIdentifier=hash\n"
        "nameConstraints=critical,permitted;DNS:localhost,permitted;DNS:tandril.test,"
        "permitted;IP:127.0.0.1/255.255.255.255\n")
    _tandril_openssl(req -x509 -new -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem
        -days 3650 -sha256 -config ca-req.cnf)
    # A second CA that nothing trusts, for the "untrusted certificate" test.
    _tandril_openssl(req -x509 -new -newkey rsa:2048 -nodes -keyout otherca.key -out otherca.pem
        -days 3650 -sha256 -subj "/CN=Untrusted CA"
        -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign")
    _tandril_leaf(server ca "IP:127.0.0.1,DNS:localhost" 3650)
    _tandril_leaf(untrusted otherca "IP:127.0.0.1,DNS:localhost" 3650)
    _tandril_leaf(expired ca "IP:127.0.0.1,DNS:localhost" 1 20000101000000Z 20010101000000Z)
    # A name the CA may vouch for, but not the address the tests connect to.
    _tandril_leaf(wronghost ca "DNS:wrong.tandril.test" 3650)
    # The right address, but also a name outside the CA's constraint: refused as a whole.
    _tandril_leaf(outside ca "IP:127.0.0.1,DNS:localhost,DNS:bank.example" 3650)
endif()
