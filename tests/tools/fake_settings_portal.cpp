// fake-settings-portal SCHEME
// A stand-in for the desktop's settings portal on a test session bus: answers Read and ReadOne
// for org.freedesktop.appearance color-scheme with SCHEME (0 none, 1 dark, 2 light). A line
// "set N" on standard input changes the value and emits SettingChanged.
#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The value both methods answer with and SettingChanged reports; set from the command line, then
// by "set N" lines.
guint32 scheme = 0;
// Kept so that on_input can emit the signal on the same connection the calls arrive on.
GDBusConnection* connection = nullptr;

constexpr const char* kIntrospection = R"(<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="Read"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
    <method name="ReadOne"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
    <signal name="SettingChanged"><arg type="s"/><arg type="s"/><arg type="v"/></signal>
    <property name="version" type="u" access="read"/>
  </interface>
</node>)";

// Read and ReadOne are checked alike: any other namespace or key gets the portal's NotFound error.
// The "&s" strings are borrowed from `parameters`.
void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
             GDBusMethodInvocation* invocation, gpointer) {
  const gchar* name_space = nullptr;
  const gchar* key = nullptr;
  g_variant_get(parameters, "(&s&s)", &name_space, &key);
  if (g_strcmp0(name_space, "org.freedesktop.appearance") != 0 || g_strcmp0(key, "color-scheme") != 0) {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.NotFound", "not found");
    return;
  }
  // ReadOne returns (v) holding a u; Read returns (v) holding a v holding the u.
  GVariant* value = g_variant_new_uint32(scheme);
  // Read wraps the value in one more variant than ReadOne.
  if (g_strcmp0(method, "Read") == 0) value = g_variant_new_variant(value);
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
}

// End of input or a read error exits with status 0, so closing the pipe stops the portal; lines
// that are not "set N" are ignored.
gboolean on_input(GIOChannel* channel, GIOCondition, gpointer) {
  g_autofree gchar* line = nullptr;
  if (g_io_channel_read_line(channel, &line, nullptr, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
    std::exit(0);
  }
  unsigned value = 0;
  if (std::sscanf(line, "set %u", &value) == 1) {
    scheme = value;
    g_dbus_connection_emit_signal(
        connection, nullptr, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings", "SettingChanged",
        g_variant_new("(ssv)", "org.freedesktop.appearance", "color-scheme", g_variant_new_uint32(scheme)), nullptr);
    // Flushing first means that a test that has read "changed N" can rely on the signal having
    // already been sent on the bus.
    g_dbus_connection_flush_sync(connection, nullptr, nullptr);
    std::printf("changed %u\n", scheme);
    std::fflush(stdout);
  }
  return G_SOURCE_CONTINUE;
}

// "ready" is printed only once the well-known name is owned, so calls sent after it reach this
// process.
void on_name(GDBusConnection*, const gchar*, gpointer) {
  std::printf("ready\n");
  std::fflush(stdout);
}

// Failing to own or losing the name exits with status 1.
void on_name_lost(GDBusConnection*, const gchar* name, gpointer) {
  std::fprintf(stderr, "fake-settings-portal: could not own %s\n", name);
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s SCHEME\n", argv[0]);
    return 2;
  }
  // atoi turns a non-numeric argument into 0; any other number is passed through as it is, even
  // outside 0 to 2.
  scheme = static_cast<guint32>(std::atoi(argv[1]));
  g_autoptr(GError) error = nullptr;
  connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!connection) {
    std::fprintf(stderr, "fake-settings-portal: %s\n", error->message);
    return 1;
  }
  g_autoptr(GDBusNodeInfo) info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  // Only method calls are handled; no property getter or setter is given.
  static const GDBusInterfaceVTable vtable{on_call, nullptr, nullptr, {}};
  // The object is registered before the name is requested, so it exists by the time "ready" is
  // printed.
  g_dbus_connection_register_object(connection, "/org/freedesktop/portal/desktop", info->interfaces[0], &vtable,
                                    nullptr, nullptr, nullptr);
  g_bus_own_name_on_connection(connection, "org.freedesktop.portal.Desktop", G_BUS_NAME_OWNER_FLAGS_NONE, on_name,
                               on_name_lost, nullptr, nullptr);
  // Standard input is watched for data and for hang-up; on hang-up read_line fails and the process
  // exits.
  GIOChannel* input = g_io_channel_unix_new(0);
  g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), on_input, nullptr);
  // The loop never returns; the process ends only through exit in the handlers.
  g_main_loop_run(g_main_loop_new(nullptr, FALSE));
}
