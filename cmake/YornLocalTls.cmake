# Local TLS material for the stand-in backend: a certificate authority of our own and a
# server certificate for 127.0.0.1 and localhost signed by it, both on P-256 keys. Made once
# per build folder; no private key ever enters the repository.
set(YORN_TLS_DIR "${CMAKE_BINARY_DIR}/tls")

function(yorn_openssl)
    execute_process(COMMAND "${OPENSSL_PROGRAM}" ${ARGN}
                    WORKING_DIRECTORY "${YORN_TLS_DIR}"
                    RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE errors)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "openssl ${ARGV0} failed while making the local TLS material:\n${errors}")
    endif()
endfunction()

# P-256 keys: a handshake costs the stand-in a fraction of an RSA signature, which matters when
# a page opens hundreds of connections at once. The marker remakes material of an older kind.
if(NOT EXISTS "${YORN_TLS_DIR}/server.pem" OR NOT EXISTS "${YORN_TLS_DIR}/p256")
    find_program(OPENSSL_PROGRAM openssl REQUIRED)
    file(MAKE_DIRECTORY "${YORN_TLS_DIR}")
    file(WRITE "${YORN_TLS_DIR}/server.ext"
         "subjectAltName=DNS:localhost,IP:127.0.0.1\n"
         "basicConstraints=CA:FALSE\n"
         "keyUsage=critical,digitalSignature\n"
         "extendedKeyUsage=serverAuth\n")
    yorn_openssl(req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes
                 -keyout ca.key -out ca.pem -days 3650
                 -subj "/CN=YORN Admin local CA"
                 -addext "basicConstraints=critical,CA:TRUE"
                 -addext "keyUsage=critical,keyCertSign,cRLSign")
    yorn_openssl(req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout server.key -out server.csr
                 -subj "/CN=localhost")
    yorn_openssl(x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial
                 -out server.pem -days 825 -extfile server.ext)
    file(WRITE "${YORN_TLS_DIR}/p256" "")
endif()
