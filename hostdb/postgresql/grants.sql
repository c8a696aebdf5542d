-- Rights of the host role. Logins get them only through the role (see oracle.set_role).
DO $$
BEGIN
    IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'torva_user') THEN
        CREATE ROLE torva_user NOLOGIN;
    END IF;
END $$;
REVOKE ALL ON SCHEMA torva, torva_pec, torva_pcp, torva_ven, torva_rh FROM PUBLIC;
GRANT USAGE ON SCHEMA torva, torva_pec, torva_pcp, torva_ven, torva_rh TO torva_user;
GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA torva_pec, torva_pcp, torva_ven, torva_rh TO torva_user;
GRANT SELECT, INSERT, UPDATE, DELETE ON torva.config_torva, torva.empresa TO torva_user;
GRANT USAGE, SELECT ON ALL SEQUENCES IN SCHEMA torva_pec TO torva_user;
REVOKE ALL ON FUNCTION torva_ven.pkg_layout_exp_setar_data_utilizacao(numeric) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION torva_ven.pkg_layout_exp_setar_data_utilizacao(numeric) TO torva_user;
