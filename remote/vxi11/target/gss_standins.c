/*
 * Stand-ins of the GSS-API calls that the static RPC library refers to, for
 * the target build only (the host links the shared libraries). Nothing
 * here provides security: the VXI-11 server offers no RPCSEC_GSS, so the
 * only road to these is a client's call with an RPCSEC_GSS credential, and
 * every one of them fails, so that call is denied and the service goes on.
 *
 * Declared from the GSS-API's C bindings: a major status word returned, the
 * minor status written through the first argument. Names and records are
 * opaque pointers; a buffer is a length and a pointer, cleared where the
 * call would fill one.
 */
#include <stddef.h>
#include <stdint.h>

typedef uint32_t OM_uint32;
typedef void* GssOpaque;

struct GssBuffer {
    size_t length;
    void* value;
};

/* The calling error "failure", in the routine-error field. */
#define GSS_S_FAILURE (13u << 16)

/* The two name types the library reads: no mechanism knows them. */
GssOpaque GSS_C_NT_HOSTBASED_SERVICE = NULL;
GssOpaque GSS_C_NT_USER_NAME = NULL;

static OM_uint32 failed(OM_uint32* minor)
{
    if (minor)
        *minor = 0;
    return GSS_S_FAILURE;
}

static void cleared(struct GssBuffer* buffer)
{
    if (buffer) {
        buffer->length = 0;
        buffer->value = NULL;
    }
}

OM_uint32 gss_accept_sec_context(OM_uint32* minor, GssOpaque* context, GssOpaque credential,
                                 struct GssBuffer* input, GssOpaque bindings, GssOpaque* source,
                                 GssOpaque* mechanism, struct GssBuffer* output, OM_uint32* flags,
                                 OM_uint32* lifetime, GssOpaque* delegated)
{
    (void)context, (void)credential, (void)input, (void)bindings, (void)source, (void)mechanism;
    (void)flags, (void)lifetime, (void)delegated;
    cleared(output);
    return failed(minor);
}

OM_uint32 gss_acquire_cred(OM_uint32* minor, GssOpaque name, OM_uint32 lifetime, GssOpaque mechanisms, int usage,
                           GssOpaque* credential, GssOpaque* actual, OM_uint32* granted)
{
    (void)name, (void)lifetime, (void)mechanisms, (void)usage, (void)credential, (void)actual, (void)granted;
    return failed(minor);
}

OM_uint32 gss_canonicalize_name(OM_uint32* minor, GssOpaque name, GssOpaque mechanism, GssOpaque* output)
{
    (void)name, (void)mechanism, (void)output;
    return failed(minor);
}

OM_uint32 gss_delete_sec_context(OM_uint32* minor, GssOpaque* context, struct GssBuffer* output)
{
    (void)context;
    cleared(output);
    return failed(minor);
}

OM_uint32 gss_display_name(OM_uint32* minor, GssOpaque name, struct GssBuffer* output, GssOpaque* type)
{
    (void)name, (void)type;
    cleared(output);
    return failed(minor);
}

OM_uint32 gss_display_status(OM_uint32* minor, OM_uint32 status, int statusType, GssOpaque mechanism,
                             OM_uint32* messageContext, struct GssBuffer* output)
{
    (void)status, (void)statusType, (void)mechanism;
    if (messageContext)
        *messageContext = 0;
    cleared(output);
    return failed(minor);
}

OM_uint32 gss_duplicate_name(OM_uint32* minor, GssOpaque source, GssOpaque* destination)
{
    (void)source, (void)destination;
    return failed(minor);
}

OM_uint32 gss_export_name(OM_uint32* minor, GssOpaque name, struct GssBuffer* output)
{
    (void)name;
    cleared(output);
    return failed(minor);
}

OM_uint32 gss_get_mic(OM_uint32* minor, GssOpaque context, OM_uint32 qop, struct GssBuffer* message,
                      struct GssBuffer* token)
{
    (void)context, (void)qop, (void)message;
    cleared(token);
    return failed(minor);
}

OM_uint32 gss_import_name(OM_uint32* minor, struct GssBuffer* input, GssOpaque type, GssOpaque* output)
{
    (void)input, (void)type, (void)output;
    return failed(minor);
}

OM_uint32 gss_init_sec_context(OM_uint32* minor, GssOpaque credential, GssOpaque* context, GssOpaque target,
                               GssOpaque mechanism, OM_uint32 wanted, OM_uint32 lifetime, GssOpaque bindings,
                               struct GssBuffer* input, GssOpaque* actual, struct GssBuffer* output,
                               OM_uint32* flags, OM_uint32* granted)
{
    (void)credential, (void)context, (void)target, (void)mechanism, (void)wanted, (void)lifetime;
    (void)bindings, (void)input, (void)actual, (void)flags, (void)granted;
    cleared(output);
    return failed(minor);
}

OM_uint32 gss_pname_to_uid(OM_uint32* minor, GssOpaque name, GssOpaque mechanism, void* uid)
{
    (void)name, (void)mechanism, (void)uid;
    return failed(minor);
}

OM_uint32 gss_release_buffer(OM_uint32* minor, struct GssBuffer* buffer)
{
    (void)buffer;
    return failed(minor);
}

OM_uint32 gss_release_cred(OM_uint32* minor, GssOpaque* credential)
{
    (void)credential;
    return failed(minor);
}

OM_uint32 gss_release_name(OM_uint32* minor, GssOpaque* name)
{
    (void)name;
    return failed(minor);
}

OM_uint32 gss_sign(OM_uint32* minor, GssOpaque context, int qop, struct GssBuffer* message, struct GssBuffer* token)
{
    (void)context, (void)qop, (void)message;
    cleared(token);
    return failed(minor);
}

OM_uint32 gss_unwrap(OM_uint32* minor, GssOpaque context, struct GssBuffer* input, struct GssBuffer* output,
                     int* confidential, OM_uint32* qop)
{
    (void)context, (void)input, (void)confidential, (void)qop;
    cleared(output);
    return failed(minor);
}

OM_uint32 gss_verify_mic(OM_uint32* minor, GssOpaque context, struct GssBuffer* message, struct GssBuffer* token,
                         OM_uint32* qop)
{
    (void)context, (void)message, (void)token, (void)qop;
    return failed(minor);
}

OM_uint32 gss_wrap(OM_uint32* minor, GssOpaque context, int confidential, OM_uint32 qop, struct GssBuffer* input,
                   int* confidentialDone, struct GssBuffer* output)
{
    (void)context, (void)confidential, (void)qop, (void)input, (void)confidentialDone;
    cleared(output);
    return failed(minor);
}

OM_uint32 gss_wrap_size_limit(OM_uint32* minor, GssOpaque context, int confidential, OM_uint32 qop,
                              OM_uint32 outputSize, OM_uint32* inputSize)
{
    (void)context, (void)confidential, (void)qop, (void)outputSize;
    if (inputSize)
        *inputSize = 0;
    return failed(minor);
}
